/*
 * Measures how long players take to come back on another node when theirs is killed (runFailover)
 * or drained (runDrain). Both runs gather accounts, sign players in from coroutines spread over
 * the event loops, hold, then signal the node's process, while each player's own coroutine notices
 * the loss and resumes its session by token elsewhere. The main thread only polls two atomic
 * counters: `ready` counts players set up, `settled` those whose part is over, well or badly.
 * Player fields belong to the player's loop, so results are gathered there once the waiting ends.
 * Where coroutines may still use this stack's locals, the tool leaves through _Exit instead of
 * returning.
 */
#include "Failover.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

#include <unistd.h>

#include "Histogram.h"

namespace qv::load {

namespace {

// Nanoseconds as milliseconds with one decimal: 1234567 gives "1.2 ms". Even the largest int64_t
// needs under 20 characters, so the buffer cannot cut the text.
std::string msText(int64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f ms", double(ns) / 1e6);
    return b;
}

void quantiles(const char* label, const Histogram& h) {
    std::cout << "  " << label << ": p50 " << msText(h.quantile(0.5)) << "  p99 " << msText(h.quantile(0.99)) << "  max "
              << msText(h.max()) << "  (" << h.count() << " players)" << std::endl;
}

// Suspends only the calling coroutine; the loop's thread goes on serving its other players, which
// a sleep_for here would stop.
awaitable<void> wait(int ms) {
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
    co_await t.async_wait(use_awaitable);
}

// Only a qorvex-services process is killed: a mistyped pid must not take down something else.
bool isServer(pid_t pid) {
    // The kernel keeps at most 15 characters of a process name in comm, and "qorvex-services" is
    // exactly 15. A longer name here would never match. A pid that does not exist leaves the
    // stream unopened, getline fails and the answer is false.
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(f, name) && name == "qorvex-services";
}

// One player through the whole run, on its loop.
struct Player {
    Conn conn;
    std::string token;
    std::string why;   // what went wrong, if anything
    bool ready = false;
    // Clock readings from nowNs(); 0 means it has not happened, and the report tests them that
    // way.
    int64_t lostAt = 0, backAt = 0;
    int attempts = 0;
    Player(asio::io_context& io, int loop) : conn(io, loop) {}
};

// Polls until `done()` or the time is up (the figures come from the coroutines' own clocks).
bool waitUntil(const std::function<bool()>& done, double seconds) {
    // Blocks the calling thread, so it belongs on the main thread and not on a loop. `done` is
    // asked before the clock is, so a condition that already holds succeeds even with a limit of
    // zero.
    const int64_t until = nowNs() + int64_t(seconds * 1e9);
    while (!done()) {
        if (nowNs() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until every player is set up or gave up; ends the tool with the reasons when not all are ready
// (coroutines still hold the players).
template <class Players>
void requireReady(const Players& players, const std::atomic<size_t>& ready, const std::atomic<size_t>& settled, double limit) {
    // A player that signs in and drops before the kill counts in both numbers, hence >= and not
    // ==. Giving up counts too, so failures end the wait early: with 8 ready and 2 settled of 10
    // the wait stops at once, and 8 != 10 leads to the report.
    if (waitUntil([&] { return ready + settled >= players.size(); }, limit) && ready == players.size()) return;
    std::map<std::string, size_t> why;
    // Groups equal reasons, so a thousand refused sign-ins print as one reason with its count.
    for (auto& p : players)
        if (!p->ready) ++why[p->why.empty() ? "not reached" : p->why];
    std::cerr << "qorvex-load: " << ready << " of " << players.size() << " players ready;";
    for (auto& [w, n] : why) std::cerr << " " << w << " x" << n;
    std::cerr << "\n";
    std::_Exit(1);
}

// The accounts: those kept in the accounts file, then new ones signed up on the first node.
bool makeAccounts(const Common& c, Loops& loops, size_t n, const std::string& prefix, std::vector<Account>& accounts) {
    // Fills `accounts` up to n, keeping the file's order; the callers give account i to player i.
    // False when fewer than n could be had.
    const int L = loops.size();
    if (!c.accountsFile.empty()) {
        std::ifstream f(c.accountsFile);
        // One "id key" pair per account, split at white space. A file that is not there yet simply
        // yields none, and entries beyond n stay unread.
        Account a;
        while (accounts.size() < n && f >> a.id >> a.key) accounts.push_back(a);
    }
    if (accounts.size() >= n) return true;
    const size_t have = accounts.size(), missing = n - have;
    // One slot per missing account. Each index is handed out once by `next`, so no two workers
    // write the same slot and the vector needs no lock.
    std::vector<std::optional<Account>> made(missing);
    std::atomic<size_t> next{0}, finished{0};
    const int workers = 16;
    for (int l = 0; l < L; ++l)
        for (int w = 0; w < workers; ++w)
            asio::co_spawn(loops.io(l), [&, l]() -> awaitable<void> {
                // next++ claims an index even when it is past the end, which is how a worker
                // learns to stop. With 3 missing and 32 workers, 3 get a sign-up and 29 go
                // straight to ++finished.
                for (size_t i; (i = next++) < missing;) {
                    Conn conn(loops.io(l), l);
                    try {
                        co_await connect(conn, c.server);
                        std::string status;
                        // Numbering goes on after the accounts already kept: with 5 read from the
                        // file, the first new name ends in 5. A sign-up that throws leaves its
                        // slot empty, and the shortage shows in the count further down.
                        made[i] = co_await signUp(conn, prefix + std::to_string(have + i), status);
                    } catch (const std::exception&) {
                    }
                    conn.closeHard();
                }
                ++finished;
            }, asio::detached);
    // Waits for workers, not accounts: each adds one to `finished` even if all its sign-ups
    // failed, so refusals do not use up the time limit.
    waitUntil([&] { return finished == size_t(L * workers); }, c.setupLimit);
    std::ofstream keep;
    // Opened for appending, so the accounts read above stay in the file.
    if (!c.accountsFile.empty()) keep.open(c.accountsFile, std::ios::app);
    for (auto& a : made)
        if (a) {
            // Saving comes before the check for a shortage, so a run that falls short still leaves
            // its new accounts for the next one.
            accounts.push_back(*a);
            if (keep) keep << a->id << ' ' << a->key << '\n';
        }
    if (accounts.size() < n) {
        std::cerr << "qorvex-load: only " << accounts.size() << " of " << n << " accounts could be made\n";
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 when every player is back, 1 for a failed run and 2 for bad options; the watchdog
// thread ends the process with 3.
int runFailover(const Common& c, const FailoverOptions& o) {
    if (c.second.port() == 0 || o.killPid <= 0) {
        std::cerr << "qorvex-load: failover needs --second-port (where the players go) and --kill-pid (the node they leave)\n";
        return 2;
    }
    if (!isServer(o.killPid)) {
        std::cerr << "qorvex-load: --kill-pid " << o.killPid << " is not a qorvex-services process\n";
        return 2;
    }
    // Ends the process if any stage hangs. It captures only a number, so it may outlive this
    // function. The limit exceeds the sum of the waits below: with a setup limit of 30 s and the
    // default options it is 90 + 2 + 60 + 60 = 212 s.
    std::thread([limit = 3 * c.setupLimit + o.holdSeconds + o.limitSeconds + 60] {
        std::this_thread::sleep_for(std::chrono::duration<double>(limit));
        std::cerr << "qorvex-load: still running after " << limit << " s; giving up\n";
        std::_Exit(3);
    }).detach();
    std::cout << "failover: " << o.players << " players signed in on port " << c.server.port() << "; kill -9 of pid " << o.killPid
              << "; each player resumes its session on port " << c.second.port() << " once its connection drops" << std::endl;

    Loops loops(c.threads);
    const int L = loops.size();

    std::vector<Account> accounts;
    if (!makeAccounts(c, loops, o.players, "failover ", accounts)) return 1;

    std::vector<std::unique_ptr<Player>> players;
    // Player i lives on loop i % L, and the sign-in workers below count on it. The pointers keep
    // each player at a fixed address for the coroutines that refer to it.
    for (size_t i = 0; i < o.players; ++i) players.push_back(std::make_unique<Player>(loops.io(int(i % size_t(L))), int(i % size_t(L))));
    std::atomic<size_t> ready{0}, settled{0};
    std::atomic<bool> killed{false};
    const int64_t setupFrom = nowNs();
    std::vector<size_t> nextSetup(size_t(L), 0);  // per loop, touched only on its loop
    // Sign-ins, at most 32 at once per loop; each player then waits for its connection to drop.
    for (int l = 0; l < L; ++l)
        for (int w = 0; w < 32; ++w)
            asio::co_spawn(loops.io(l), [&, l]() -> awaitable<void> {
                for (;;) {
                    // Gives this loop its own players only: with 4 loops, loop 1 takes 1, 5, 9 and
                    // so on, the same ones that i % L put there. Nothing suspends between reading
                    // and raising the counter, so two workers of a loop cannot take the same
                    // player.
                    size_t i = size_t(l) + size_t(L) * nextSetup[size_t(l)]++;
                    if (i >= players.size()) co_return;
                    Player& p = *players[i];
                    try {
                        co_await connect(p.conn, c.server);
                        json q = {{"op", "signIn"}, {"accountId", accounts[i].id}, {"key", accounts[i].key}};
                        json a = co_await request(p.conn, std::move(q));
                        if (a.value("status", "") != "Ok") throw LoadError("signIn answered " + a.value("status", std::string("?")));
                        p.token = a.value("token", "");
                        p.ready = true;
                        ++ready;
                    } catch (const std::exception& e) {
                        p.why = e.what();
                        // A failed sign-in is final for this player. Counting it lets requireReady
                        // stop waiting and print the reason.
                        ++settled;
                    }
                    // Without a session there is nothing to lose or resume, so the worker takes
                    // the next player.
                    if (!p.ready) continue;
                    // Idle until the node goes: the first read that fails is the drop.
                    asio::co_spawn(loops.io(l), [&, i]() -> awaitable<void> {
                        // Runs as a coroutine of its own, so the worker can sign in more players
                        // while this one idles. `i` is captured by value because the worker's
                        // variable is gone after its turn.
                        Player& me = *players[i];
                        try {
                            for (;;) {
                                co_await readMore(me.conn);
                                me.conn.begin = me.conn.end = 0;  // events of the idle time are of no interest
                            }
                        } catch (const std::exception&) {
                        }
                        // Stamped before anything else, so the drop time holds none of the
                        // reconnecting.
                        me.lostAt = nowNs();
                        // runFailover sets `killed` before it sends the signal, so a drop caused
                        // by the kill cannot land here.
                        if (!killed) {
                            me.why = "dropped before the kill";
                            ++settled;
                            co_return;
                        }
                        // At once to the other node with the session, as a client with several servers does.
                        const int64_t giveUp = nowNs() + int64_t(o.limitSeconds * 1e9);
                        // The time runs from this player's own drop and is checked only between
                        // tries, so a try begun just before the end may finish after it. The main
                        // thread waits 5 s more for that.
                        while (nowNs() < giveUp) {
                            ++me.attempts;
                            me.conn.closeHard();
                            // The new connection keeps the loop number, which the gathering of
                            // results uses to find its players.
                            me.conn = Conn(loops.io(me.conn.loop), me.conn.loop);
                            try {
                                co_await connect(me.conn, c.second);
                                json q = {{"op", "resume"}, {"token", me.token}};
                                json a = co_await request(me.conn, std::move(q));
                                const std::string status = a.value("status", "(no status)");
                                if (status == "Ok") {
                                    me.backAt = nowNs();
                                    break;
                                }
                                me.why = "resume answered " + status;
                            } catch (const std::exception& e) {
                                me.why = e.what();
                            }
                            co_await wait(20);  // a refusal is no reason to hammer the node
                        }
                        // Reasons left by earlier tries no longer matter once one succeeded.
                        if (me.backAt) me.why.clear();
                        // Must stay the last step: when all have settled, the main thread goes on
                        // to read these fields.
                        ++settled;
                    }, asio::detached);
                }
            }, asio::detached);
    requireReady(players, ready, settled, c.setupLimit);
    std::cout << "  " << ready << " players signed in in " << msText(nowNs() - setupFrom) << "; holding " << o.holdSeconds << " s"
              << std::endl;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.holdSeconds));

    // Order matters: the flag first, so that no drop from the kill looks early, then the clock, so
    // that the times include the kill itself.
    killed = true;
    const int64_t t0 = nowNs();
    if (::kill(o.killPid, SIGKILL) != 0) {
        std::cerr << "qorvex-load: cannot kill pid " << o.killPid << "\n";
        std::_Exit(1);
    }
    const bool all = waitUntil([&] { return settled == players.size(); }, o.limitSeconds + 5);
    const int64_t waited = nowNs() - t0;
    // Every coroutine has settled (or the run gives up below); read the results on their loops.
    Histogram lost, back;
    // Plain counters filled from the loops, one loop after another. This relies on call()
    // returning only once its function has run.
    size_t backCount = 0, retried = 0;
    std::map<std::string, size_t> failed;
    for (int l = 0; l < L; ++l)
        loops.call(l, [&] {
            for (auto& p : players) {
                if (p->conn.loop != l) continue;
                // A player still connected when the wait ended has no drop time and is left out,
                // so the count printed with the quantiles can be below the number of players.
                if (p->lostAt) lost.add(p->lostAt - t0);
                if (p->backAt) {
                    back.add(p->backAt - t0);
                    ++backCount;
                    if (p->attempts > 1) ++retried;
                } else {
                    ++failed[p->why.empty() ? "not back" : p->why];
                }
            }
        });
    quantiles("connection dropped, after the kill", lost);
    quantiles("session resumed on the other node, after the kill", back);
    // The slowest player's return is the moment all are back, so the figure is the histogram's
    // maximum, shown only if nobody is missing.
    std::cout << "  all " << players.size() << " back after " << (backCount == players.size() ? msText(back.max()) : "(not all)")
              << "; " << retried << " needed more than one try" << std::endl;
    for (auto& [w, n] : failed) std::cout << "    not back: " << w << " x" << n << std::endl;
    // Players that have not settled still have coroutines using this function's locals, so
    // returning from here is not possible.
    if (!all) {
        std::cerr << "qorvex-load: not everyone settled within " << msText(waited) << "\n";
        std::_Exit(1);
    }
    for (int l = 0; l < L; ++l)
        loops.call(l, [&] {
            for (auto& p : players)
                if (p->conn.loop == l) p->conn.closeHard();
        });
    loops.stop();
    return backCount == players.size() ? 0 : 1;
}

}  // namespace qv::load

namespace qv::load {

namespace {

// Whether the process runs (a zombie, ended but not yet reaped by its parent, does not).
bool running(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets.
    // Counting from the last ')' is right even then: in "42 (a) b) Z 1" the state is two
    // characters after the second bracket.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A player of the drained node: idle, or one of a duel's two.
struct Mover {
    // The old connection is kept beside the new one, not replaced as in Player, because a duel's
    // sending coroutine may still be writing to it. `there` stays empty until the first try to
    // resume.
    std::optional<Conn> conn, there;  // on the drained node; on the node it moved to
    int loop;
    std::string token;
    // `lost` marks a duel cut short. It is separate from coming back: such a player can still
    // resume elsewhere, and the run fails all the same.
    bool duel = false, ready = false, lost = false;
    std::string why;
    int64_t movedAt = 0, backAt = 0;  // told to move (or dropped); signed in elsewhere
    uint64_t heardAfterDrain = 0;     // a duel player: relayed messages from its peer once the drain began
    Mover(asio::io_context& io, int onLoop) : loop(onLoop) { conn.emplace(io, onLoop); }
};

}  // namespace

// Returns 0 only when every player is back and no duel was cut short; 2 stands for bad options.
int runDrain(const Common& c, const DrainOptions& o) {
    std::vector<tcp::endpoint> targets;
    // The ports are taken on the first server's address. The second server counts only when no
    // ports are given.
    for (uint16_t p : o.movePorts) targets.emplace_back(c.server.address(), p);
    if (targets.empty() && c.second.port() != 0) targets.push_back(c.second);
    if (targets.empty() || o.drainPid <= 0) {
        std::cerr << "qorvex-load: drain needs --drain-pid (the node drained) and --move-ports or --second-port (where its players go)\n";
        return 2;
    }
    if (!isServer(o.drainPid)) {
        std::cerr << "qorvex-load: --drain-pid " << o.drainPid << " is not a qorvex-services process\n";
        return 2;
    }
    std::thread([limit = 3 * c.setupLimit + o.holdSeconds + o.duelSeconds + o.limitSeconds + 60] {
        std::this_thread::sleep_for(std::chrono::duration<double>(limit));
        std::cerr << "qorvex-load: still running after " << limit << " s; giving up\n";
        std::_Exit(3);
    }).detach();
    // Idle players come first, then two for each duel: with the defaults, 0 to 999 are idle and
    // 1000 to 1199 play.
    const size_t total = o.players + 2 * o.rooms;
    std::cout << "drain: " << o.players << " idle players and " << o.rooms << " duels (both players on it, " << o.rate
              << " relayed messages a second each) on port " << c.server.port() << "; SIGUSR1 to pid " << o.drainPid
              << "; each duel goes on " << o.duelSeconds << " s after it, then its players leave; every player resumes on";
    for (const auto& t : targets) std::cout << " " << t.port();
    std::cout << " once told to move" << std::endl;

    Loops loops(c.threads);
    const int L = loops.size();
    std::vector<Account> accounts;
    if (!makeAccounts(c, loops, total, "drain ", accounts)) return 1;

    std::vector<std::unique_ptr<Mover>> players;
    for (size_t i = 0; i < total; ++i) {
        players.push_back(std::make_unique<Mover>(loops.io(int(i % size_t(L))), int(i % size_t(L))));
        players.back()->duel = i >= o.players;
    }
    std::atomic<size_t> ready{0}, settled{0};
    // Both are 0 until the drain begins, and the coroutines read 0 as "not yet".
    std::atomic<int64_t> drainedAt{0}, duelsEnd{0};
    const std::string sendBody = R"({"data":"AAAAAAAAAAAAAAAA","op":"send","reliable":true})";
    const std::string leaveBody = R"({"op":"leave"})";
    const int64_t setupFrom = nowNs();
    std::vector<size_t> nextSetup(size_t(L), 0);
    for (int l = 0; l < L; ++l)
        for (int w = 0; w < c.setupConcurrency; ++w)
            asio::co_spawn(loops.io(l), [&, l]() -> awaitable<void> {
                for (;;) {
                    const size_t i = size_t(l) + size_t(L) * nextSetup[size_t(l)]++;
                    if (i >= players.size()) co_return;
                    Mover& p = *players[i];
                    try {
                        co_await connect(*p.conn, c.server);
                        json q = {{"op", "signIn"}, {"accountId", accounts[i].id}, {"key", accounts[i].key}};
                        json a = co_await request(*p.conn, std::move(q));
                        if (a.value("status", "") != "Ok") throw LoadError("signIn answered " + a.value("status", std::string("?")));
                        p.token = a.value("token", "");
                        if (p.duel) {
                            // A duel player is ready only once it is in a room, so the hold does
                            // not start before the matches are made.
                            const bool joined = co_await quickMatch(*p.conn);
                            if (!joined) throw LoadError("quick match refused");
                        }
                        p.ready = true;
                        ++ready;
                    } catch (const std::exception& e) {
                        p.why = e.what();
                        ++settled;
                        continue;
                    }
                    if (p.duel)  // relays until its duel's end, then leaves the room
                        asio::co_spawn(loops.io(l), [&, i]() -> awaitable<void> {
                            Mover& me = *players[i];
                            asio::steady_timer t(co_await asio::this_coro::executor);
                            int64_t at = nowNs();
                            try {
                                for (;;) {
                                    // Ticks follow a fixed timetable, so one late send does not
                                    // shift the rest. At a rate of 2 they are 500,000,000 ns
                                    // apart. The rate must be above zero, as it divides.
                                    at += int64_t(1e9 / o.rate);
                                    t.expires_at(atNs(at));
                                    co_await t.async_wait(use_awaitable);
                                    const int64_t end = duelsEnd.load();
                                    // The leave takes the place of the first message due at or
                                    // after the duel's end. With the end at 5.0 s and ticks at 4.8
                                    // and 5.3 s, the player leaves at 5.3 s.
                                    const bool over = end && nowNs() >= end;
                                    appendFrame(me.conn->out, over ? leaveBody : sendBody);
                                    co_await flush(*me.conn);
                                    if (over) break;
                                }
                            } catch (const std::exception&) {  // the reader tells what went wrong
                            }
                        }, asio::detached);
                    // Reads until told to move (or dropped), then resumes elsewhere.
                    asio::co_spawn(loops.io(l), [&, i]() -> awaitable<void> {
                        Mover& me = *players[i];
                        try {
                            for (;;) {
                                const std::string_view f = co_await nextFrame(*me.conn);
                                // Parsing is told not to throw: a frame that is not JSON gives a
                                // value that is no object, so its event is empty and the reading
                                // goes on.
                                const json e = json::parse(f, nullptr, false);
                                const std::string ev = e.is_object() ? e.value("event", "") : "";
                                const int64_t end = duelsEnd.load();
                                // True from the match until the duel's end, including the time
                                // before the drain. Idle players are never early.
                                const bool early = me.duel && (!end || nowNs() < end);
                                if (ev == "message" && drainedAt.load()) ++me.heardAfterDrain;
                                // After the duel's end the peer is expected to leave, so these
                                // events count against the node only before it. The player keeps
                                // reading, as it still has to be told to move.
                                if ((ev == "participantLeft" || ev == "peersDisconnected") && early) {
                                    me.lost = true;
                                    me.why = "the duel ended before its time: " + ev;
                                }
                                if (ev == "move") {
                                    if (early) {
                                        me.lost = true;
                                        me.why = "told to move during its duel";
                                    }
                                    break;
                                }
                            }
                        } catch (const std::exception&) {
                            // A drop takes the same way out as a move. It is held against the node
                            // only during a duel; an idle player just resumes elsewhere.
                            if (me.duel && (!duelsEnd.load() || nowNs() < duelsEnd.load())) {
                                me.lost = true;
                                me.why = "dropped during its duel";
                            }
                        }
                        me.movedAt = nowNs();
                        // Too soon to belong to the drain: the player settles without resuming and
                        // is reported as not back.
                        if (!drainedAt.load()) {
                            if (me.why.empty()) me.why = "moved before the drain";
                            ++settled;
                            co_return;
                        }
                        // Spreads the players over the nodes in turn: with 3 targets, player 7
                        // goes to the second (7 % 3 = 1). Each retry goes to the same node.
                        const tcp::endpoint& to = targets[i % targets.size()];
                        const int64_t giveUp = nowNs() + int64_t(o.limitSeconds * 1e9);
                        while (nowNs() < giveUp && !me.backAt) {
                            if (me.there) me.there->closeHard();
                            me.there.emplace(loops.io(me.loop), me.loop);
                            try {
                                co_await connect(*me.there, to);
                                json q = {{"op", "resume"}, {"token", me.token}};
                                json a = co_await request(*me.there, std::move(q));
                                if (a.value("status", "") == "Ok") me.backAt = nowNs();
                                else me.why = "resume answered " + a.value("status", std::string("?"));
                            } catch (const std::exception& e) {
                                me.why = e.what();
                            }
                            if (!me.backAt) co_await wait(20);
                        }
                        // Last on purpose, as in runFailover: the main thread takes the player's
                        // fields as final after this.
                        ++settled;
                    }, asio::detached);
                }
            }, asio::detached);
    requireReady(players, ready, settled, c.setupLimit);
    std::cout << "  " << ready << " players signed in, " << o.rooms << " duels relaying, in " << msText(nowNs() - setupFrom)
              << "; holding " << o.holdSeconds << " s" << std::endl;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.holdSeconds));

    const int64_t t0 = nowNs();
    // The end is set before drainedAt, and both before the signal. A coroutine that sees the drain
    // begun thus finds the end in place, and a move caused by the signal cannot pass for an early
    // one.
    duelsEnd = t0 + int64_t(o.duelSeconds * 1e9);
    drainedAt = t0;
    if (::kill(o.drainPid, SIGUSR1) != 0) {
        std::cerr << "qorvex-load: cannot signal pid " << o.drainPid << "\n";
        std::_Exit(1);
    }
    int64_t exitedAt = 0;
    // Waits for the players and for the process to end. The exit is noted at the first poll that
    // finds it gone, so its time is good to a few milliseconds. The limit includes the duels'
    // length because their players start to move only afterwards.
    const bool all = waitUntil([&] {
        if (!exitedAt && !running(o.drainPid)) exitedAt = nowNs();
        return settled == players.size() && exitedAt;
    }, o.duelSeconds + o.limitSeconds + 5);
    Histogram idleMoved, idleBack, duelBack;
    size_t back = 0, lost = 0;
    uint64_t heard = 0;
    std::map<std::string, size_t> failed;
    for (int l = 0; l < L; ++l)
        loops.call(l, [&] {
            for (auto& p : players) {
                if (p->loop != l) continue;
                if (p->backAt) ++back;
                else ++failed[p->why.empty() ? "not back" : p->why];
                // A player can be both back and lost, so this is no `else` of the lines above.
                if (p->lost) ++lost, ++failed[p->why];
                heard += p->heardAfterDrain;
                if (!p->duel) {
                    if (p->movedAt) idleMoved.add(p->movedAt - t0);
                    if (p->backAt) idleBack.add(p->backAt - t0);
                } else if (p->backAt) {
                    // Measured from the planned end, not the signal. It includes the wait for the
                    // sender's next tick, up to half a second at a rate of 2.
                    duelBack.add(p->backAt - duelsEnd.load());
                }
            }
        });
    quantiles("idle players told to move, after the signal", idleMoved);
    quantiles("idle players signed in elsewhere, after the signal", idleBack);
    quantiles("duel players signed in elsewhere, after their duel's end", duelBack);
    std::cout << "  duels cut short: " << lost << " players of " << 2 * o.rooms << "; relayed messages heard in the duels during the drain: "
              << heard << std::endl;
    std::cout << "  " << back << " of " << players.size() << " players elsewhere; the drained node exited "
              << (exitedAt ? msText(exitedAt - t0) : std::string("(not yet)")) << " after the signal" << std::endl;
    for (auto& [w, n] : failed) std::cout << "    " << w << " x" << n << std::endl;
    // Also taken when everybody is back but the node still runs: a drain is complete only when the
    // process ends.
    if (!all) {
        std::cerr << "qorvex-load: not everyone settled, or the node did not exit\n";
        std::_Exit(1);
    }
    for (int l = 0; l < L; ++l)
        loops.call(l, [&] {
            for (auto& p : players)
                if (p->loop == l && p->there) p->there->closeHard();
        });
    loops.stop();
    return back == players.size() && lost == 0 ? 0 : 1;
}

}  // namespace qv::load
