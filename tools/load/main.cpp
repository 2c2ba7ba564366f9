// qorvex-load: load generator for qorvex-services, speaking its protocol over many connections per thread,
// with a bare echo server as the baseline on the same cores (docs/performance.md).
#include <CLI/CLI.hpp>

#include <iostream>

#include "EchoServer.h"
#include "Failover.h"
#include "Modes.h"
#include "Sys.h"

using namespace qv::load;

int main(int argc, char** argv) {
    CLI::App app{"Load generator for qorvex-services (loopback only; every run stops by itself).", "qorvex-load"};
    app.require_subcommand(1);

    Common common;
    std::string host = "127.0.0.1";
    uint16_t port = 49172;
    int threads = std::min(4, usableCores());
    uint16_t secondPort = 0;
    bool ws = false;
    auto addCommon = [&](CLI::App* sub) {
        sub->add_flag("--websocket", ws, "Speak WebSocket: --port (and --second-port) are the servers' --ws-port");
        sub->add_option("--host", host, "Loopback address of the server")->capture_default_str();
        sub->add_option("--second-port", secondPort,
                        "Port of a second node of the same cluster: every other player of the rooms signs in there");
        sub->add_option("--port", port, "Port of qorvex-services")->capture_default_str();
        sub->add_option("--threads", threads, "Event-loop threads of each load")->check(CLI::Range(1, 64))->capture_default_str();
        sub->add_option("--server-pid", common.serverPid, "Pid of qorvex-services, for its CPU time and memory (/proc)");
        sub->add_option("--second-pid", common.secondPid, "Pid of the --second-port node, for its CPU time (/proc)");
        sub->add_option("--accounts-file", common.accountsFile,
                        "Keeps the accounts signed up (id and device key) to reuse against the same data folder");
        sub->add_option("--setup-limit", common.setupLimit, "Seconds allowed for signing up, connecting and signing in")
            ->check(CLI::Range(1.0, 600.0))
            ->capture_default_str();
        sub->add_option("--setup-concurrency", common.setupConcurrency,
                        "Players signing in and quick-matching at once per thread (few: rooms pair players of both nodes as "
                        "arrivals one by one would)")
            ->check(CLI::Range(1, 1024))
            ->capture_default_str();
        sub->add_option("--cross-share", common.crossShare,
                        "With --second-port: open the rooms one at a time, this share of them (0 to 1) with one player on "
                        "each node")
            ->check(CLI::Range(0.0, 1.0));
    };
    const auto seconds = CLI::Range(0.0, 600.0);

    EchoServerOptions echoServer;
    echoServer.threads = usableCores();
    auto* es = app.add_subcommand("echo-server", "Bare Asio server that sends every frame back (the baseline)");
    es->add_option("--bind", echoServer.bind, "Loopback address to listen on")->capture_default_str();
    es->add_option("--port", echoServer.port, "Port (0: any free port, printed)")->capture_default_str();
    es->add_option("--threads", echoServer.threads, "Event loops (default: the cores it may use)")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    es->add_option("--lifetime", echoServer.lifetimeSeconds, "Seconds after which it stops by itself")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();

    HoldOptions hold;
    auto* h = app.add_subcommand("hold", "Hold signed-in idle connections; with --server-pid, the server's bytes per connection");
    addCommon(h);
    h->add_option("--connections", hold.connections, "Connections to hold")->check(CLI::Range(1, 100000))->capture_default_str();
    h->add_option("--accounts", hold.accounts, "Distinct accounts (0: one per connection)")->check(CLI::Range(0, 100000));
    h->add_option("--hold", hold.holdSeconds, "Seconds to hold them")->check(seconds)->capture_default_str();
    h->add_option("--heartbeat", hold.heartbeatSeconds, "Seconds between pings on each connection (0: none)")->check(seconds);

    RelayOptions relay;
    auto* r = app.add_subcommand("relay", "Relayed duel messages in rooms of two, then the echo baseline with the same frames");
    addCommon(r);
    r->add_option("--rooms", relay.rooms, "Rooms (two connections each)")->check(CLI::Range(1, 50000))->capture_default_str();
    r->add_option("--rate", relay.rate, "Messages per second per player (0: full speed, closed loop)")
        ->check(CLI::Range(0.0, 10000.0))
        ->capture_default_str();
    r->add_option("--window", relay.window, "At full speed: messages in flight per player")->check(CLI::Range(1, 1024))->capture_default_str();
    r->add_option("--payload", relay.payload, "Bytes of each message (before base64)")->check(CLI::Range(9, 65536))->capture_default_str();
    r->add_option("--duration", relay.duration, "Seconds measured")->check(CLI::Range(0.1, 600.0))->capture_default_str();
    r->add_option("--warmup", relay.warmup, "Seconds run before measuring")->check(seconds)->capture_default_str();
    r->add_option("--echo-port", relay.echoPort, "Port of `qorvex-load echo-server`: run the baseline after the relay");
    r->add_option("--echo-pid", relay.echoPid, "Pid of the echo server, for its CPU time");
    r->add_option("--barrier", relay.barrier, "With --together N: a folder where N load processes meet before measuring");
    r->add_option("--together", relay.together, "How many load processes meet in --barrier (each with rooms of its own)");

    DuelOptions duel;
    auto* d = app.add_subcommand("duel", "Refereed duels against relayed messages on the same rooms (server CPU per guess and per message)");
    addCommon(d);
    d->add_option("--rooms", duel.rooms, "Rooms (two connections each)")->check(CLI::Range(1, 50000))->capture_default_str();
    d->add_option("--rate", duel.rate, "Guesses per second per duel (0: full speed, closed loop)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();
    d->add_option("--duration", duel.duration, "Seconds measured in each phase")->check(CLI::Range(0.1, 600.0))->capture_default_str();
    d->add_option("--warmup", duel.warmup, "Seconds run before measuring each phase")->check(seconds)->capture_default_str();

    SignInOptions signIn;
    auto* s = app.add_subcommand("signin", "Sign-in rate with fresh connections, idle and then beside a full-speed relay");
    addCommon(s);
    s->add_option("--accounts", signIn.accounts, "Accounts the clients sign in with")->check(CLI::Range(1, 100000))->capture_default_str();
    s->add_option("--concurrency", signIn.concurrency, "Clients signing in at once")->check(CLI::Range(1, 10000))->capture_default_str();
    s->add_option("--duration", signIn.duration, "Seconds of each phase")->check(CLI::Range(0.1, 600.0))->capture_default_str();
    s->add_option("--relay-rooms", signIn.relayRooms, "Rooms of the relay beside the second phase (0: idle only)")
        ->check(CLI::Range(0, 50000))
        ->capture_default_str();
    s->add_option("--window", signIn.window, "Relay messages in flight per player")->check(CLI::Range(1, 1024))->capture_default_str();
    s->add_option("--payload", signIn.payload, "Bytes of each relayed message")->check(CLI::Range(9, 65536))->capture_default_str();

    MatchOptions match;
    auto* m = app.add_subcommand("match", "Quick-match pairs: match, leave, match again");
    addCommon(m);
    m->add_option("--pairs", match.pairs, "Pairs of players")->check(CLI::Range(1, 50000))->capture_default_str();
    m->add_option("--duration", match.duration, "Seconds measured")->check(CLI::Range(0.1, 600.0))->capture_default_str();

    SaveOptions saves;
    auto* v = app.add_subcommand("saves", "Relay latency of other rooms, alone and beside a storm of saving clients");
    addCommon(v);
    v->add_option("--savers", saves.savers, "Clients committing saves")
        ->check(CLI::Range(1, 19000))
        ->capture_default_str();
    v->add_option("--save-rate", saves.saveRate, "Saves per second per client (0: each as soon as the last was answered)")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();
    v->add_option("--save-bytes", saves.saveBytes, "Bytes of each save")->check(CLI::Range(1, 1 << 20))->capture_default_str();
    v->add_option("--rooms", saves.rooms, "Rooms relaying beside the savers")->check(CLI::Range(1, 50000))->capture_default_str();
    v->add_option("--rate", saves.rate, "Relay messages per second per player")->check(CLI::Range(0.1, 10000.0))->capture_default_str();
    v->add_option("--payload", saves.payload, "Bytes of each relayed message")->check(CLI::Range(9, 65536))->capture_default_str();
    v->add_option("--duration", saves.duration, "Seconds of each phase")->check(CLI::Range(0.1, 600.0))->capture_default_str();
    v->add_option("--warmup", saves.warmup, "Seconds run before measuring each phase")->check(seconds)->capture_default_str();

    FailoverOptions failover;
    auto* f = app.add_subcommand("failover",
                                 "Players signed in on one node, kill -9 of that node, each player resumes on --second-port");
    addCommon(f);
    f->add_option("--players", failover.players, "Players signed in on the node that is killed")
        ->check(CLI::Range(1, 19000))
        ->capture_default_str();
    f->add_option("--kill-pid", failover.killPid, "Pid of the qorvex-services node to kill (SIGKILL)")->required();
    f->add_option("--hold", failover.holdSeconds, "Seconds the players stay signed in before the kill")->check(seconds)->capture_default_str();
    f->add_option("--limit", failover.limitSeconds, "Seconds allowed for every player to be back")
        ->check(CLI::Range(1.0, 600.0))
        ->capture_default_str();

    DrainOptions drain;
    auto* dr = app.add_subcommand("drain",
                                  "Idle players and duels on one node, SIGUSR1 to it, each player resumes elsewhere once told to move");
    addCommon(dr);
    dr->add_option("--players", drain.players, "Idle players on the node drained")->check(CLI::Range(0, 19000))->capture_default_str();
    dr->add_option("--rooms", drain.rooms, "Duels on the node drained (both players there)")->check(CLI::Range(0, 9000))->capture_default_str();
    dr->add_option("--rate", drain.rate, "Relayed messages a second per duel player")->check(CLI::Range(0.1, 1000.0))->capture_default_str();
    dr->add_option("--duel-seconds", drain.duelSeconds, "How long each duel goes on after the signal")->check(seconds)->capture_default_str();
    dr->add_option("--drain-pid", drain.drainPid, "Pid of the qorvex-services node to drain (SIGUSR1)")->required();
    dr->add_option("--move-ports", drain.movePorts, "Ports of the nodes the players resume on, in turn (default: --second-port)")
        ->delimiter(',');
    dr->add_option("--hold", drain.holdSeconds, "Seconds of load before the signal")->check(seconds)->capture_default_str();
    dr->add_option("--limit", drain.limitSeconds, "Seconds allowed for every player to be back after being told to move")
        ->check(CLI::Range(1.0, 600.0))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    if (es->parsed()) return runEchoServer(echoServer);

    std::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec || !address.is_loopback()) {
        std::cerr << "qorvex-load: --host must be a loopback address (the load never leaves this machine)\n";
        return 2;
    }
    common.server = tcp::endpoint(address, port);
    if (secondPort != 0) common.second = tcp::endpoint(address, secondPort);
    common.threads = threads;
    if (ws && r->parsed() && relay.echoPort != 0) {
        std::cerr << "qorvex-load: the echo server speaks bare frames: --echo-port goes without --websocket\n";
        return 2;
    }
    useWebSocket(ws);
    const long fds = raiseDescriptorLimit();
    printMachine(threads);
    std::cout << "descriptor limit " << fds << std::endl;
    try {
        if (h->parsed()) return runHold(common, hold);
        if (r->parsed()) return runRelay(common, relay);
        if (d->parsed()) return runDuel(common, duel);
        if (s->parsed()) return runSignIn(common, signIn);
        if (m->parsed()) return runMatch(common, match);
        if (v->parsed()) return runSaves(common, saves);
        if (f->parsed()) return runFailover(common, failover);
        if (dr->parsed()) return runDrain(common, drain);
    } catch (const std::exception& e) {
        std::cerr << "qorvex-load: " << e.what() << "\n";
        return 1;
    }
    return 2;
}
