// The game-service server for online play between machines: accounts, sessions, rooms, relayed duel
// messages, cloud saves, achievements, leaderboards and remote settings (docs/services.md).
#include <CLI/CLI.hpp>
#include <asio/ip/address.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "services/AdminServer.h"
#include "services/ServiceServer.h"
#include "services/cluster/ClusterNode.h"
#include "services/cluster/Postgres.h"

namespace {

// `qorvex-services admin WORDS`: one command to the node's admin port; its answer on standard output as a
// JSON line, exit status 0 when it was done.
int adminClient(const qv::services::ServiceServer::Options& o, const std::vector<std::string>& words) {
    using qv::services::AdminServer;
    if (o.adminPort <= 0 || o.adminTokenFile.empty()) {
        std::cerr << "qorvex-services admin: needs the node's --admin-port and --admin-token (or --config with them)\n";
        return 2;
    }
    std::string error;
    auto token = AdminServer::readToken(o.adminTokenFile, error);
    if (!token) {
        std::cerr << "qorvex-services admin: " << error << "\n";
        return 2;
    }
    // A node listening on every address is reached on this machine's own.
    const std::string host = o.adminBind == "0.0.0.0" ? "127.0.0.1" : o.adminBind == "::" ? "::1" : o.adminBind;
    nlohmann::json request = {{"command", words.front()}, {"args", std::vector<std::string>(words.begin() + 1, words.end())}};
    auto answer = AdminServer::call(host, uint16_t(o.adminPort), *token, request, error);
    std::fill(token->begin(), token->end(), '\0');
    if (!answer) {
        std::cerr << "qorvex-services admin: " << error << "\n";
        return 1;
    }
    const bool done = answer->value("status", "") == "Ok";
    if (!done) {
        const std::string why = answer->value("error", "");
        std::cerr << "qorvex-services admin: " << words.front() << ": " << answer->value("status", "") << (why.empty() ? "" : ": " + why) << "\n";
    }
    std::cout << answer->dump() << std::endl;
    return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using qv::services::ServiceServer;
    ServiceServer::Options o;
    o.dataDir = ".";
    o.stopOnSignals = true;
    bool log = true;
    int signInSeconds = 10, idleSeconds = 120;
    size_t queuedMb = ServiceServer::kMaxQueuedBytes >> 20, bufferedMb = o.maxBufferedBytes >> 20;
    CLI::App app{"Qorvex game-service server.", "qorvex-services"};
    app.set_version_flag("--version", std::string("qorvex-services ") + QORVEX_VERSION);
    app.set_config("--config", "",
                   "Read options from this file: one KEY = VALUE a line, KEY an option's long name without -- "
                   "(the packaged unit passes /etc/qorvex/services.conf); the command line overrides it");
    app.add_option("--port", o.port, "TCP port to listen on (0: any free port)")->capture_default_str();
    app.add_option("--bind", o.bind, "Address to listen on; without TLS keep 127.0.0.1 unless the network is trusted")
        ->capture_default_str();
    app.add_option("--tls-cert", o.tlsCert, "Serve TLS with this certificate chain (PEM); needs --tls-key")->check(CLI::ExistingFile);
    app.add_option("--tls-key", o.tlsKey, "The private key of --tls-cert (PEM)")->check(CLI::ExistingFile);
    app.add_option("--ws-port", o.wsPort,
                   "Also serve the protocol over WebSocket on this port of --bind, for browsers: each binary message one frame "
                   "(0: any free port; with --tls-cert, wss)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--data-dir", o.dataDir, "Folder of the service database services.db")->capture_default_str();
    app.add_option("--content-dir", o.contentDir, "Folder of achievements.json and leaderboards.json (default: the game's content)");
    app.add_option("--threads", o.threads, "Event loops (default: one per core this process may run on)")->check(CLI::Range(0, 256));
    app.add_option("--max-connections", o.maxConnections, "Connections open at once (default: what the descriptor limit allows)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--max-per-address", o.maxPerAddress, "Connections open at once from one address (0: no cap)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--ipv6-prefix", o.ipv6Prefix,
                   "An IPv6 peer counts as its first this many bits for the per-address limits (IPv4: the address)")
        ->capture_default_str()
        ->check(CLI::Range(1, 128));
    app.add_option("--sign-in-time", signInSeconds, "Seconds a new connection has to sign in")->capture_default_str()->check(CLI::Range(1, 3600));
    app.add_option("--idle-time", idleSeconds, "Seconds a signed-in connection may send nothing")->capture_default_str()->check(CLI::Range(1, 86400));
    app.add_option("--max-queued-mb", queuedMb, "Unread output one connection may hold, in MiB")->capture_default_str()->check(CLI::Range(1, 4096));
    app.add_option("--max-buffered-mb", bufferedMb, "Unfinished frames, waiting requests, unread output and TLS state of all connections, in MiB")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    int drainSeconds = 60;
    app.add_option("--drain-seconds", drainSeconds,
                   "After SIGUSR1 (drain: no new rooms, players move to other nodes), stop at the latest this many seconds later")
        ->capture_default_str()
        ->check(CLI::Range(0, 86400));
    app.add_flag("!--quiet", log, "Do not echo the log to standard error");
    std::string logLevel = "info", logFormat = "text";
    app.add_option("--log-level", logLevel, "debug (also every closed connection), info or warning")
        ->capture_default_str()
        ->check(CLI::IsMember({"debug", "info", "warning"}));
    app.add_option("--log-format", logFormat,
                   "text, or json: one JSON object a line (time, level, message, and the connection/request id of the "
                   "request a line is about)")
        ->capture_default_str()
        ->check(CLI::IsMember({"text", "json"}));
    std::vector<std::string> limits;
    bool noRateLimits = false;
    app.add_option("--limit", limits,
                   "Set a limit, NAME=VALUE (repeatable; a rate is BURST/PER_MINUTE, 0 turns it off). Defaults: " +
                       [] {
                           std::string all;
                           for (const auto& l : qv::services::ServiceLimits{}.describe()) all += (all.empty() ? "" : " ") + l;
                           return all;
                       }());
    app.add_flag("--no-rate-limits", noRateLimits, "Turn every rate limit off (load tests from one address)");
    std::string store, bus, nodeId;
    int metricsPort = -1;
    std::string metricsBind = "127.0.0.1";
    app.add_option("--store", store,
                   "Keep accounts, saves and the rest in PostgreSQL, shared by several nodes: postgresql://USER@HOST:PORT/DBNAME "
                   "(a password comes from PGPASSWORD or ~/.pgpass). Default: services.db in --data-dir");
    app.add_option("--bus", bus,
                   "Link this node to the others through NATS: nats://HOST:PORT, or tls://HOST:PORT for TLS (several "
                   "separated by commas). Needs --store postgresql://... and --node-id");
    std::string busCa;
    app.add_option("--bus-ca", busCa,
                   "With a TLS bus (tls://HOST:PORT): also trust the certificate authorities in this PEM file for the NATS "
                   "server's certificate (it must name the host of the URL)")
        ->check(CLI::ExistingFile);
    app.add_option("--daily-key", o.dailyKeyFile,
                   "The key of the daily challenge: a file of 64 hex digits, the same for every node (default: daily.key "
                   "in --data-dir, made on the first start)")
        ->check(CLI::ExistingFile);
    std::string busCreds;
    app.add_option("--bus-creds", busCreds,
                   "Sign in to a NATS server that requires it with the user and password in this file (user=NAME and "
                   "password=SECRET lines; keep it mode 0600)")
        ->check(CLI::ExistingFile);
    app.add_option("--node-id", nodeId, "This node's name among the others (letters, digits, '-', '_')");
    int localWaitMs = 250;
    app.add_option("--match-local-ms", localWaitMs,
                   "With --bus: how long a quick match keeps a waiting player for players of its own node before one of "
                   "another node may take it (0: anyone at once)")
        ->capture_default_str()
        ->check(CLI::Range(0, 10000));
    app.add_option("--metrics-port", metricsPort,
                   "Serve /metrics (Prometheus text), /healthz and /readyz over HTTP on this port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--metrics-bind", metricsBind, "Address of the metrics port")->capture_default_str();
    app.add_option("--admin-port", o.adminPort,
                   "Take the operators' commands (qorvex-services admin ...) on this port (0: any free port); needs --admin-token")
        ->check(CLI::Range(0, 65535));
    app.add_option("--admin-bind", o.adminBind, "Address of the admin port (keep it on this machine)")->capture_default_str();
    app.add_option("--admin-token", o.adminTokenFile,
                   "The admin token file: its first line (32 or more characters, e.g. openssl rand -hex 32) is what every "
                   "admin command must carry; keep it mode 0600");
    // The operators' client: the same program, talking to a running node's admin port.
    std::vector<std::string> adminWords;
    CLI::App* admin = app.add_subcommand(
        "admin",
        "Run an operator's command on the running node whose --admin-port and --admin-token are given (or in --config): "
        "settings | get KEY | set KEY VALUE | ban NAME | unban NAME | bans | revoke ACCOUNT | nodes | drain");
    admin->fallthrough();
    admin->add_option("command", adminWords, "The command and its arguments")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    if (*admin) return adminClient(o, adminWords);
    if (noRateLimits) o.core.limits.noRateLimits();
    for (const auto& l : limits) {
        std::string error;
        if (!o.core.limits.set(l, error)) {
            std::cerr << "qorvex-services: --limit " << l << ": " << error << "\n";
            return 2;
        }
    }
    if (o.contentDir.empty()) o.contentDir = qv::contentPath();
    o.signInTime = std::chrono::seconds(signInSeconds);
    o.idleTime = std::chrono::seconds(idleSeconds);
    o.drainTime = std::chrono::seconds(drainSeconds);
    o.maxQueuedBytes = queuedMb << 20;
    o.maxBufferedBytes = bufferedMb << 20;
    qv::Debug::setEcho(log);
    qv::LogLevel level = qv::LogLevel::Info;
    qv::Debug::parseLevel(logLevel, level);
    qv::Debug::setLevel(level);
    qv::Debug::setJson(logFormat == "json");
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        std::cerr << "qorvex-services: --tls-cert and --tls-key go together\n";
        return 2;
    }
    std::error_code ec;
    const auto bound = asio::ip::make_address(o.bind, ec);
    if (!ec && o.tlsCert.empty() && !bound.is_loopback())
        std::cerr << "qorvex-services: warning: plain TCP on " << o.bind
                  << ": session tokens, device keys and moves can be read on the network; serve TLS with --tls-cert and --tls-key\n";

    namespace svc = qv::services;
    const bool postgres = store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
    if (!store.empty() && !postgres) {
        std::cerr << "qorvex-services: --store wants postgresql://USER@HOST:PORT/DBNAME\n";
        return 2;
    }
    if ((!busCa.empty() || !busCreds.empty()) && bus.empty()) {
        std::cerr << "qorvex-services: --bus-ca and --bus-creds need --bus\n";
        return 2;
    }
    if (!bus.empty() && (!postgres || nodeId.empty())) {
        std::cerr << "qorvex-services: --bus needs --store postgresql://... (what the nodes share) and --node-id\n";
        return 2;
    }
    if (!bus.empty() && o.dailyKeyFile.empty())
        std::cerr << "qorvex-services: warning: no --daily-key: this node's daily number is its own, not the other nodes'\n";
    if (postgres) {
        o.openStorage = [store, core = o.core](std::string& error) {
            svc::StorageThreads::Config config;
            config.readers = 4;  // the node's pool of reading connections
            config.writers = 8;  // and of writing ones, each committing the writes of its share of the accounts
            return svc::postgres::openStorage(store, error, core, config);
        };
    }
    if (!bus.empty()) {
        o.joinCluster = [bus, busCa, busCreds, nodeId, localWaitMs](svc::StorageThreads& storage, svc::ServiceProtocol& protocol, svc::ClusterLink::Hooks hooks,
                                      std::string& error) -> std::unique_ptr<svc::ClusterLink> {
            svc::ClusterNode::Options n;
            n.nodeId = nodeId;
            n.localWaitMs = localWaitMs;
            n.busUrl = bus;
            n.busCa = busCa;
            n.busCredentials = busCreds;
            return svc::ClusterNode::start(n, storage, protocol, std::move(hooks), error);
        };
    }

    if (o.adminPort >= 0 && o.adminTokenFile.empty()) {
        std::cerr << "qorvex-services: --admin-port needs --admin-token FILE\n";
        return 2;
    }
    o.metricsPort = metricsPort;
    o.metricsBind = metricsBind;
    std::string error;
    auto server = ServiceServer::start(o, error);
    if (!server) {
        std::cerr << "qorvex-services: " << error << "\n";
        return 1;
    }
    if (server->metricsPort()) std::cout << "qorvex-services metrics on " << metricsBind << ":" << server->metricsPort() << std::endl;
    if (server->adminPort()) std::cout << "qorvex-services admin on " << o.adminBind << ":" << server->adminPort() << std::endl;
    std::cout << "qorvex-services listening on " << o.bind << ":" << server->port() << std::endl;
    if (server->wsPort() >= 0)
        std::cout << "qorvex-services WebSocket on " << o.bind << ":" << server->wsPort() << (server->tls() ? " (wss)" : " (ws)") << std::endl;
    qv::Debug::log("qorvex-services: " + std::to_string(server->threads()) + " event loop(s), " +
                   (server->tls() ? "TLS" : "plain TCP"));
    qv::Debug::log("qorvex-services: content from " + o.contentDir);
    server->run();
    qv::Debug::log("qorvex-services: stopped");
    return 0;
}
