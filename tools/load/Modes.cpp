/*
 * Puts load on a game server and prints what it measured: idle connections, relayed messages,
 * refereed duels, sign-ins, quick matches and saves. A mode starts a watchdog, makes its Loops,
 * obtains accounts, signs connections in and spawns coroutines on the loops, while the calling
 * thread sleeps through the measured time and samples CPU. Coroutines write to the LoopStats of
 * their own loop, and these are merged into Figures only after the Group that runs them has
 * emptied. That order matters, since the histograms carry no lock. A mode returns 1 when its
 * set-up or its run falls short; a stuck run ends the process on the spot.
 */
#include "Modes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include <unistd.h>

#include "Histogram.h"
#include "Sys.h"

namespace qv::load {

namespace {

using Conns = std::vector<std::unique_ptr<Conn>>;
using Tally = std::map<std::string, size_t>;

// --- Running coroutines on the loops and waiting for them ------------------------------------------------

// Counts the coroutines spawned on the loops until all have ended.
class Group {
public:
    // Starts f on io and counts it until it ends. The lambda holds f by value, because the
    // coroutine that f returns may use f's captures for as long as it runs.
    void spawn(asio::io_context& io, std::function<awaitable<void>()> f) {
        {
            // Counted before the coroutine is handed over, not from inside it: otherwise a wait()
            // right after spawn() could see zero and return while the coroutine had yet to begin.
            std::lock_guard l(m_);
            ++left_;
        }
        asio::co_spawn(
            io,
            [this, f = std::move(f)]() -> awaitable<void> {
                try {
                    co_await f();
                } catch (const std::exception&) {
                    // A cancelled or dropped connection ends its coroutine; the counts tell the rest.
                }
                // Outside the try block, so that a coroutine that threw a std::exception is
                // counted off just like one that returned.
                done();
            },
            asio::detached);
    }

    // Returns true as soon as the count is zero, at once if nothing was spawned, and false when
    // the time runs out first. The count stays as it is, so a caller can wait again, as awaitGroup
    // does.
    bool wait(double seconds) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::duration<double>(seconds), [&] { return left_ == 0; });
    }

private:
    void done() {
        std::lock_guard l(m_);
        // Notified with the lock still held. The waiter may destroy the Group once wait() returns,
        // and it cannot return before it gets the mutex, so the condition variable still exists
        // during this call.
        if (--left_ == 0) cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    size_t left_ = 0;
};

// Waits for a group; past the limit runs `late` (which drops the connections) and waits a little more.
// Coroutines that still run then would outlive what they use, so the tool ends there.
void awaitGroup(Group& g, double limit, const std::function<void()>& late, const char* what) {
    if (g.wait(limit)) return;
    std::cerr << "qorvex-load: " << what << " did not finish within " << limit << " s; dropping its connections\n";
    // Closing the sockets makes reads and writes in progress fail, which ends the coroutines that
    // wait on them. Callers that pass no `late` just get the 15 s more.
    if (late) late();
    if (!g.wait(15)) {
        std::cerr << "qorvex-load: " << what << " is stuck; giving up\n";
        // _Exit runs no destructors. Returning instead would unwind the caller's frame, where the
        // group, the counters and the connections live that the coroutines still refer to.
        std::_Exit(3);
    }
}

// Runs body(i) for every i < n on loop i % loops, at most `perLoop` at a time on each loop.
void forEach(Loops& loops, size_t n, int perLoop, std::function<awaitable<void>(size_t)> body, double limit,
             const std::function<void()>& late, const char* what) {
    // The body may capture the caller's locals by reference: this call blocks until every worker
    // has ended, or else ends the process. The calling thread must not be the one that runs a
    // loop, as the workers there could then not go on.
    Group g;
    const size_t L = size_t(loops.size());
    for (size_t l = 0; l < L; ++l) {
        // One counter per loop, shared by that loop's workers, and held by shared_ptr because the
        // workers copy their captures.
        auto counter = std::make_shared<std::atomic<size_t>>(0);
        for (int w = 0; w < perLoop; ++w)
            g.spawn(loops.io(int(l)), [=]() -> awaitable<void> {
                for (;;) {
                    // Worker loops take every L-th index: with 4 loops, loop 1 handles 1, 5, 9 and
                    // so on. Index i thus runs on loop i % L, the loop that makeConns gives
                    // connection i, so a body can use conns[i] without a lock.
                    const size_t i = l + L * (*counter)++;
                    if (i >= n) co_return;
                    // An exception costs only item i; the worker takes the next index. A body that
                    // wants the reason kept must catch it itself, as the sign-in bodies do.
                    try {
                        co_await body(i);
                    } catch (const std::exception&) {
                    }
                }
            });
    }
    awaitGroup(g, limit, late, what);
}

// Blocks the calling thread and returns at once for a time already past. Coroutines use timers
// instead, since blocking here would hold up their whole loop.
void sleepUntil(int64_t ns) {
    const int64_t d = ns - nowNs();
    if (d > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(d));
}

// Suspends only the calling coroutine; the others on its loop carry on meanwhile.
awaitable<void> pause(int ms) {
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
    co_await t.async_wait(use_awaitable);
}

// Connection i is bound to loop i % loops, the same rule by which forEach picks the loop for index
// i. Change one and the other must follow, or sockets would be used from a foreign loop.
Conns makeConns(Loops& loops, size_t n) {
    Conns out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const int l = int(i % size_t(loops.size()));
        out.push_back(std::make_unique<Conn>(loops.io(l), l));
    }
    return out;
}

// Runs f on every connection from the loop that owns it, since a socket must not be touched while
// its own loop may be using it. Null entries are skipped. The lambda refers to l, conns and f by
// reference, so it depends on loops.call finishing it before it returns.
void onLoops(Loops& loops, Conns& conns, const std::function<void(Conn&)>& f) {
    for (int l = 0; l < loops.size(); ++l)
        loops.call(l, [&] {
            for (auto& c : conns)
                if (c && c->loop == l) f(*c);
        });
}
void closeAll(Loops& loops, Conns& conns) {
    onLoops(loops, conns, [](Conn& c) { c.closeHard(); });
}
// Ends the operations now pending but leaves the sockets open, unlike closeAll, so the same rooms
// can serve a second measurement. It reaches only what is pending at that moment: a read begun
// later waits as usual.
void cancelAll(Loops& loops, Conns& conns) {
    onLoops(loops, conns, [](Conn& c) {
        // The error_code overload keeps a socket that is already closed from throwing here.
        std::error_code ignored;
        c.sock.cancel(ignored);
    });
}

// --- Printing --------------------------------------------------------------------------------------------

std::string grouped(uint64_t v) {
    // Commas go in from the right, so that the positions further left stay valid: 1234567 becomes
    // 1234,567 and then 1,234,567. With three digits or fewer the loop does not run.
    std::string s = std::to_string(v);
    for (int i = int(s.size()) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
    return s;
}

std::string number(double v) {
    // A stream drops trailing zeros, so 20 prints as 20 and 2.5 as 2.5, where std::to_string would
    // give six decimals.
    std::ostringstream o;
    o << v;
    return o.str();
}

std::string ms(int64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f ms", double(ns) / 1e6);
    return b;
}

std::string describe(const Tally& t) {
    // The map is ordered, so the reasons come out alphabetically, for example "Conflict x3, not
    // reached x1,200".
    std::string out;
    for (const auto& [what, n] : t) out += (out.empty() ? "" : ", ") + what + " x" + grouped(n);
    return out;
}

Tally tally(const std::vector<std::string>& v) {
    // An empty entry is an item whose body never got as far as noting a result, for instance
    // because the time ran out before its turn. The callers presize the vector, which is what
    // leaves such gaps visible.
    Tally t;
    for (const auto& s : v) ++t[s.empty() ? "not reached" : s];
    return t;
}

// What one measurement yields, ready to print. The CPU strings stay empty where nothing was
// sampled, and `sent` stays 0 in modes that do not count it; printFigures then leaves those parts
// out.
struct Figures {
    Histogram lat;
    uint64_t count = 0;  // completed in the window
    uint64_t sent = 0;   // started in the window (relayed messages)
    double seconds = 0;
    std::string cpu, secondCpu, echoCpu, loadCpu;
    // Guards the division, so default-constructed Figures give a rate of 0.
    double rate() const { return seconds > 0 ? double(count) / seconds : 0; }
};

// Prints one line of results. rateDivisor scales only the rate, not the count in brackets: quick
// matches pass 2, because both players of a pair count the same match.
void printFigures(const std::string& label, const Figures& f, const char* unit, double rateDivisor = 1) {
    std::ostringstream o;
    o << "  " << label;
    // Pads the label to 16 columns so that the lines of one run align; a longer label is printed
    // whole.
    for (size_t i = label.size(); i < 16; ++i) o << ' ';
    o << unit << " " << grouped(uint64_t(std::llround(f.rate() / rateDivisor))) << "  p50 " << ms(f.lat.quantile(0.5))
      << "  p99 " << ms(f.lat.quantile(0.99)) << "  p999 " << ms(f.lat.quantile(0.999)) << "  max " << ms(f.lat.max());
    o << "  (" << grouped(f.count) << " in " << std::fixed;
    o.precision(1);
    o << f.seconds << " s";
    // Both counts cover messages by their time of sending, so the difference is what was sent in
    // the window and had not arrived when reading stopped.
    if (f.sent > f.count) o << ", lost " << grouped(f.sent - f.count);
    o << ")";
    if (!f.cpu.empty()) o << "  server " << f.cpu;
    if (!f.secondCpu.empty()) o << "  second node " << f.secondCpu;
    if (!f.echoCpu.empty()) o << "  echo server " << f.echoCpu;
    if (!f.loadCpu.empty()) o << "  load " << f.loadCpu;
    std::cout << o.str() << std::endl;
}

// Prints 0.00 when b is zero, so a run without a base figure still gives a readable line.
void printRatio(const std::string& what, double a, double b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", b > 0 ? a / b : 0.0);
    std::cout << "  " << what << " " << buf << std::endl;
}

// --- Per-loop counts -------------------------------------------------------------------------------------

struct LoopStats {
    // The histogram and the map below are plain data written only by coroutines of one loop,
    // relying on that loop running them one at a time.
    Histogram lat;
    // Atomic because the main thread polls these totals during the run to learn when the messages
    // in flight have arrived. Relaxed order is enough for that, as nothing else is read on the
    // strength of them.
    std::atomic<uint64_t> sent{0}, count{0};
    Tally refused;
};

class Stats {
public:
    explicit Stats(int loops) {
        // Held by pointer since atomics make LoopStats immovable, and since coroutines keep its
        // address for the whole run.
        for (int i = 0; i < loops; ++i) v_.push_back(std::make_unique<LoopStats>());
    }
    LoopStats& at(int loop) { return *v_[size_t(loop)]; }
    uint64_t sent() const {
        uint64_t s = 0;
        for (const auto& l : v_) s += l->sent.load(std::memory_order_relaxed);
        return s;
    }
    uint64_t count() const {
        uint64_t s = 0;
        for (const auto& l : v_) s += l->count.load(std::memory_order_relaxed);
        return s;
    }
    // Only once the coroutines that write them have ended.
    Figures figures(double seconds) const {
        Figures f;
        for (const auto& l : v_) f.lat.merge(l->lat);
        f.count = count();
        f.sent = sent();
        f.seconds = seconds;
        return f;
    }
    // Adds up the maps of all loops. As with figures(), the coroutines must have ended first,
    // because the maps have no lock.
    Tally refused() const {
        Tally t;
        for (const auto& l : v_)
            for (const auto& [k, n] : l->refused) t[k] += n;
        return t;
    }

private:
    std::vector<std::unique_ptr<LoopStats>> v_;
};

// --- Accounts and sign-in --------------------------------------------------------------------------------

// The accounts the load signs in with: those kept in the accounts file, then new ones signed up.
std::optional<std::vector<Account>> ensureAccounts(Loops& loops, const Common& c, size_t n) {
    std::vector<Account> have;
    if (!c.accountsFile.empty()) {
        std::ifstream f(c.accountsFile);
        // Reads pairs of id and key separated by white space and stops at n, at the end of the
        // file or at the first malformed entry. A file that is not there yet simply gives none.
        Account a;
        while (have.size() < n && f >> a.id >> a.key) have.push_back(a);
    }
    if (have.size() >= n) return have;
    const size_t base = have.size(), missing = n - have.size();
    // Both vectors get their full size now, so coroutines on different loops each write to their
    // own element and need no lock.
    std::vector<std::optional<Account>> made(missing);
    std::vector<std::string> why(missing);
    const int64_t t0 = nowNs();
    forEach(
        loops, missing, 16,
        [&](size_t i) -> awaitable<void> {
            // The same loop that forEach runs index i on, so this connection is created, used and
            // closed on one loop.
            const int l = int(i % size_t(loops.size()));
            Conn conn(loops.io(l), l);
            try {
                co_await connect(conn, c.server);
                // Numbering goes on from the accounts at hand: with 10 read from the file, the
                // first new one is "load 10".
                const std::string name = "load " + std::to_string(base + i);
                auto account = co_await signUp(conn, name, why[i]);
                made[i] = std::move(account);
            } catch (const std::exception& e) {
                why[i] = e.what();
            }
            // Outside the try block, so the connection is closed after a failed sign-up as well.
            conn.closeHard();
        },
        c.setupLimit, {}, "signing up accounts");
    std::ofstream keep;
    // Appends, so the accounts already in the file stay.
    if (!c.accountsFile.empty()) keep.open(c.accountsFile, std::ios::app);
    size_t ok = 0;
    for (auto& a : made)
        if (a) {
            have.push_back(*a);
            ++ok;
            // Written even when other sign-ups failed and the run is about to stop; the next run
            // then has fewer left to make.
            if (keep) keep << a->id << ' ' << a->key << '\n';
        }
    std::cout << "  signed up " << grouped(ok) << " accounts in " << ms(nowNs() - t0) << std::endl;
    if (ok < missing) {
        std::cerr << "qorvex-load: sign-up of " << grouped(missing - ok) << " of " << grouped(missing)
                  << " accounts failed: " << describe(tally(why)) << "\n";
        return std::nullopt;
    }
    return have;
}

// Connects and signs in every connection (conns[i] with accounts[i % accounts]), then runs `then` on it.
// Returns whether all got ready; prints what went wrong otherwise.
// `onSecond` (when given) says which connections go to the second node; otherwise every other one does.
bool signInAll(Loops& loops, const Common& c, Conns& conns, const std::vector<Account>& accounts, const char* what,
               std::function<awaitable<void>(Conn&)> then = {}, const std::vector<bool>* onSecond = nullptr) {
    // One status per connection, where "Ok" means ready. A connection that is refused or throws
    // puts its reason here, and `ready` stays unset.
    std::vector<std::string> why(conns.size());
    const int64_t t0 = nowNs();
    forEach(
        loops, conns.size(), c.setupConcurrency,
        [&](size_t i) -> awaitable<void> {
            Conn& conn = *conns[i];
            // Accounts are shared when there are fewer of them than connections: with 100
            // accounts, connection 205 signs in as account 5. The list must not be empty, or the
            // remainder divides by zero.
            conn.account = accounts[i % accounts.size()];
            try {
                // Port 0 means there is no second node. Without a plan the odd-numbered
                // connections go to it.
                const bool second = c.second.port() != 0 && (onSecond ? (*onSecond)[i] : i % 2 == 1);
                co_await connect(conn, second ? c.second : c.server);
                std::string status = co_await signIn(conn, conn.account);
                why[i] = status;
                // Runs only after a successful sign-in. If it throws, the catch below replaces
                // "Ok" with the message, and since `ready` is set last, the connection does not
                // count as ready.
                if (why[i] == "Ok" && then) co_await then(conn);
                conn.ready = why[i] == "Ok";
            } catch (const std::exception& e) {
                why[i] = e.what();
            }
        },
        c.setupLimit, [&] { closeAll(loops, conns); }, what);
    size_t ready = 0;
    for (const auto& conn : conns) ready += conn->ready;
    const double seconds = double(nowNs() - t0) / 1e9;
    std::cout << "  " << what << ": " << grouped(ready) << " of " << grouped(conns.size()) << " ready in " << ms(nowNs() - t0)
              << " (" << grouped(uint64_t(double(ready) / std::max(seconds, 1e-9))) << "/s)" << std::endl;
    // One failure is enough for false, but the connections are left as they are. The caller
    // decides: setUpRooms closes them all, whereas runHold goes on with those that are ready.
    if (ready < conns.size()) {
        std::cerr << "qorvex-load: " << what << ": " << describe(tally(why)) << "\n";
        return false;
    }
    return true;
}

// Turns a refusal into an exception, because that is how a `then` step tells signInAll that the
// connection is not ready.
awaitable<void> joinRoom(Conn& conn) {
    const bool joined = co_await quickMatch(conn);
    if (!joined) throw LoadError("quick match refused");
}

// --- Relayed messages ------------------------------------------------------------------------------------

struct Window {
    // Times on the nowNs clock: traffic begins at `start`, and what is sent from `from` up to but
    // not including `to` is measured. The stretch between `start` and `from` is the warm-up.
    int64_t start = 0, from = 0, to = 0;
};

// Reads messages, records their latency and, with window > 0, also sends. That closed loop puts
// `window` messages out at the start and one more for each that arrives, so the number in flight
// stays the same. With window 0 it only reads, and relaySender does the sending.
awaitable<void> relayReader(Conn& c, const MessageFrames& mf, const Window& w, int window, LoopStats& st) {
    const bool closedLoop = window > 0;
    if (closedLoop) {
        asio::steady_timer t(c.sock.get_executor(), atNs(w.start));
        co_await t.async_wait(use_awaitable);
        const int64_t now = nowNs();
        for (int k = 0; k < window; ++k) mf.appendSend(c.out, now);
        // The opening messages count only if they fall in the window, as they do when the warm-up
        // is 0.
        if (now >= w.from && now < w.to) st.sent.fetch_add(uint64_t(window), std::memory_order_relaxed);
        co_await flush(c);
    }
    // Has no exit of its own: cancelling or closing the socket makes the read throw, and Group
    // catches that.
    for (;;) {
        co_await readMore(c);
        // One time serves all frames that this read brought in, as they had all arrived by then.
        const int64_t now = nowNs();
        while (auto f = takeFrame(c)) {
            const auto stamp = messageStamp(*f);
            if (!stamp) continue;
            // Judged by when the message was sent, not by when it arrived. `count` then covers the
            // same messages as `sent`, and one sent just before `to` still counts if it arrives
            // during the drain.
            if (*stamp >= w.from && *stamp < w.to) {
                st.lat.add(now - *stamp);
                st.count.fetch_add(1, std::memory_order_relaxed);
            }
            // After `to` arrivals trigger no new message, so the number in flight runs down to
            // zero and finish() can see count catch up with sent.
            if (closedLoop && now < w.to) {  // each message that arrives sends the next
                mf.appendSend(c.out, now);
                if (now >= w.from) st.sent.fetch_add(1, std::memory_order_relaxed);
            }
        }
        // Replies to all frames of one read go out in a single flush.
        if (!c.out.empty()) co_await flush(c);
    }
}

// Sends at a fixed rate whatever comes back. Due times advance from the schedule and not from the
// last send, so a late wake-up does not shift those that follow.
awaitable<void> relaySender(Conn& c, const MessageFrames& mf, const Window& w, double rate, double phase, LoopStats& st) {
    asio::steady_timer timer(c.sock.get_executor());
    // At 50 messages a second the period is 20,000,000 ns; a phase of 0.5 puts the first message
    // 10 ms after the start.
    const auto period = int64_t(1e9 / rate);
    int64_t next = w.start + int64_t(phase * double(period));
    while (next < w.to) {
        timer.expires_at(atNs(next));
        co_await timer.async_wait(use_awaitable);
        const int64_t now = nowNs();
        // What fell due while this loop was busy goes now, so the offered rate holds.
        while (next <= now && next < w.to) {
            // Stamped with the moment of sending, not the due time, so latency runs from there.
            mf.appendSend(c.out, now);
            if (now >= w.from && now < w.to) st.sent.fetch_add(1, std::memory_order_relaxed);
            next += period;
        }
        co_await flush(c);
    }
}

// Relayed messages on a set of connections (room members, or echo connections) for one window.
class RelayRun {
public:
    // A rate above 0 sets window_ to 0, so exactly one of relaySender and the closed loop in
    // relayReader sends.
    RelayRun(Loops& loops, Conns& conns, const MessageFrames& mf, double rate, int window, double warmup, double duration)
        : loops_(loops), conns_(conns), mf_(mf), rate_(rate), window_(rate > 0 ? 0 : window), stats_(loops.size()) {
        // Room to spawn every coroutine before the first message is due.
        w_.start = nowNs() + 200'000'000 + int64_t(conns.size()) * 20'000;
        // The start allows 200 ms plus 20 us per connection, so 1,000 connections begin 220 ms
        // from now. All three times are settled here, which lets a caller read window() before
        // start().
        w_.from = w_.start + int64_t(warmup * 1e9);
        w_.to = w_.from + int64_t(duration * 1e9);
    }

    const Window& window() const { return w_; }
    pid_t secondPid = 0;  // a second node, whose CPU time is shown beside the server's

    // The coroutines keep `this` and plain pointers, so the run and its connections must stay
    // alive until finish() has returned.
    void start() {
        for (size_t i = 0; i < conns_.size(); ++i) {
            Conn* c = conns_[i].get();
            LoopStats* st = &stats_.at(c->loop);
            group_.spawn(loops_.io(c->loop), [this, c, st] { return relayReader(*c, mf_, w_, window_, *st); });
            if (rate_ > 0) {
                // Fractional parts of multiples of the golden ratio spread evenly for any number
                // of senders: 0, 0.618, 0.236, 0.854 and so on.
                const double phase = std::fmod(double(i) * 0.6180339887498949, 1.0);  // spread over the period
                group_.spawn(loops_.io(c->loop), [this, c, st, phase] { return relaySender(*c, mf_, w_, rate_, phase, *st); });
            }
        }
    }

    // Waits for the window to end and the messages in flight to arrive, then stops reading.
    Figures finish(pid_t pid, pid_t echoPid, const std::function<void()>& atFrom = {}) {
        sleepUntil(w_.from);
        const CpuSample a = sampleCpu(pid), ea = sampleCpu(echoPid), la = sampleCpu(getpid()), sa = sampleCpu(secondPid);
        // Runs on this thread inside the window. If it takes longer than the window, the next
        // sleep returns at once and the second CPU samples come late, so a caller should make the
        // window a little longer than the callback's work.
        if (atFrom) atFrom();
        sleepUntil(w_.to);
        const CpuSample b = sampleCpu(pid), eb = sampleCpu(echoPid), lb = sampleCpu(getpid()), sb = sampleCpu(secondPid);
        // Lost messages would keep count below sent for good, hence the limit of 3 s.
        const int64_t drainUntil = nowNs() + 3'000'000'000;
        while (stats_.count() < stats_.sent() && nowNs() < drainUntil) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The readers are now waiting for frames that may never come, so they have to be cancelled
        // before the group can empty.
        cancelAll(loops_, conns_);
        awaitGroup(group_, 10, [&] { closeAll(loops_, conns_); }, "relay");
        // Must follow awaitGroup: only then does no coroutine write to the histograms any more.
        Figures f = stats_.figures(double(w_.to - w_.from) / 1e9);
        f.cpu = cpuBetween(a, b);
        f.echoCpu = cpuBetween(ea, eb);
        f.secondCpu = cpuBetween(sa, sb);
        f.loadCpu = cpuTotal(la, lb);
        return f;
    }

private:
    Loops& loops_;
    Conns& conns_;
    const MessageFrames& mf_;
    double rate_;
    int window_;
    Window w_;
    Stats stats_;
    Group group_;
};


// --- Refereed duels --------------------------------------------------------------------------------------

// One room's duel as both players' readers see it: guesses are numbered in the order the server sends
// them (the same order to both), and the second player to hear guess n records its time from the send.
struct DuelRoom {
    // Guess n uses slot n % 4 in both arrays. The players take turns, so slots are long finished
    // with when they come round again. Atomic because players 2k and 2k+1 sit on different loops
    // whenever there is more than one.
    std::array<std::atomic<int64_t>, 4> sentAt{};
    std::array<std::atomic<int>, 4> heard{};
};

// A player of a refereed duel, closed loop: gives its number, and whenever the turn is its own, guesses
// at once (a guess that never wins, so the duel goes on). Guesses go without an id: no answer, only the
// events both players hear.
// With `rate` > 0 a duel guesses that often a second: the player whose turn it is waits out the rest of
// the period since the last guess, and the first guess waits `phase` (0 to 1) of a period, so that the
// duels, which all begin at once, guess spread over the period (as the relay's senders do) rather than
// in one burst a period.
awaitable<void> duelPlayer(Conn& c, DuelRoom& room, const Window& w, double rate, double phase, LoopStats& st) {
    asio::steady_timer timer(c.sock.get_executor());
    // Zero stands for full speed and switches off both waits below.
    const int64_t period = rate > 0 ? int64_t(1e9 / rate) : 0;
    appendFrame(c.out, R"({"op":"duelNumber","number":"000"})");
    co_await flush(c);
    std::string self;  // this player's participant id, from duelResume
    uint64_t n = 0;    // guesses heard
    // n counts the guesses heard so far, so it is also the number of the guess about to be made.
    // The frame only goes into c.out; the caller has to flush it.
    auto guess = [&](int64_t now) {
        room.sentAt[n % 4].store(now, std::memory_order_relaxed);
        appendFrame(c.out, R"({"op":"duelGuess","guess":"111"})");
    };
    for (;;) {
        co_await readMore(c);
        const int64_t now = nowNs();
        while (auto f = takeFrame(c)) {
            // Parsing with exceptions off gives a discarded value for malformed text, which the
            // next line skips.
            json e = json::parse(*f, nullptr, false);
            if (!e.is_object()) continue;
            const std::string ev = e.value("event", "");
            if (ev == "duelStarted") {
                // duelResume names this player; the one who moves first then guesses.
                appendFrame(c.out, R"({"op":"duelResume","id":1})");
            } else if (e.value("id", 0) == 1 && self.empty()) {
                // Taken once only, as `self` must still be empty. Both players ask, and the one
                // whose id equals `turn` opens the duel.
                self = e.value("self", "");
                if (e.value("turn", "") == self) {
                    if (period) {
                        timer.expires_at(atNs(now + int64_t(phase * double(period))));
                        co_await timer.async_wait(use_awaitable);
                    }
                    guess(nowNs());
                }
            } else if (ev == "duelGuess") {
                const size_t slot = n % 4;
                // fetch_add returns the old value, so 1 marks the second player to hear this
                // guess; the first gets 0 and records nothing. The acquire-release order lets the
                // second player see the sentAt value that the guesser stored before its own
                // increment.
                if (room.heard[slot].fetch_add(1, std::memory_order_acq_rel) == 1) {
                    // Back to zero for guess n + 4, which will use the same slot.
                    room.heard[slot].store(0, std::memory_order_relaxed);
                    const int64_t sent = room.sentAt[slot].load(std::memory_order_relaxed);
                    if (sent >= w.from && sent < w.to) {
                        st.lat.add(now - sent);
                        st.count.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                ++n;
                // Its turn past the window: nothing of this duel is in flight any more, so the player is
                // done (a read begun after the tool cancels its connections would wait for ever).
                if (!self.empty() && e.value("turn", "") == self && now >= w.to) co_return;
                if (!self.empty() && e.value("turn", "") == self) {
                    int64_t at = now;
                    // The period runs from the sending of the guess just heard. At 10 guesses a
                    // second, one sent at 0 ms and heard at 3 ms is followed at 100 ms; had it
                    // taken 120 ms, the next would go at once.
                    if (const int64_t due = room.sentAt[slot].load(std::memory_order_relaxed) + period; period && due > now) {
                        timer.expires_at(atNs(due));
                        co_await timer.async_wait(use_awaitable);
                        at = nowNs();
                    }
                    // Checked again because the wait above may have passed the end of the window.
                    if (at >= w.to) co_return;
                    if (at >= w.from) st.sent.fetch_add(1, std::memory_order_relaxed);
                    // n was raised above, so this guess gets the slot after the one just heard.
                    guess(at);
                    co_await flush(c);
                }
            }
        }
        if (!c.out.empty()) co_await flush(c);
    }
}

std::string relayPlan(double rate, int window) {
    if (rate > 0) return number(rate) + " msg/s per player";
    return "full speed, " + std::to_string(window) + " in flight per player";
}

// One player's quick match; `asked` hears the answer, `connected` the room's outcome.
struct Asking {
    // Shared between the coroutine and the thread that waits. The flags note which promise has
    // been set, as setting one twice throws.
    std::promise<std::string> asked;
    std::promise<bool> connected;
    bool answered = false, ended = false;
};
awaitable<void> askForMatch(Conn& conn, std::shared_ptr<Asking> a) {
    try {
        std::optional<bool> ok;
        // Also handed to request(), so that a roomConnected event it passes on before the answer
        // is noted and the loop below does not wait for it in vain.
        const std::function<void(const json&)> watch = [&](const json& e) {
            if (e.value("event", "") == "roomConnected") ok = e.value("success", false);
        };
        json q = {{"op", "quickMatch"}};
        json r = co_await request(conn, std::move(q), watch);
        const std::string status = r.value("status", "(no status)");
        a->answered = true;
        a->asked.set_value(status);
        // A refused player gets no room event, so the outcome is settled here and the loop is
        // skipped.
        if (status != "Ok") ok = false;
        while (!ok) {
            const std::string_view f = co_await nextFrame(conn);
            json m = json::parse(f, nullptr, false);
            if (m.is_object()) watch(m);
        }
        a->ended = true;
        a->connected.set_value(*ok);
    } catch (const std::exception& e) {
        // Whatever failed, both futures get a value, so the waiting thread learns of it at once
        // instead of sitting out its limit.
        if (!a->answered) a->asked.set_value(e.what());
        if (!a->ended) a->connected.set_value(false);
    }
}

// Opens the rooms one at a time (the queue then never holds more than the one waiting player), so that
// each room pairs exactly the two players meant for it: the first waits, the second takes it. A room that
// does not form ends the tool (its players' coroutines may still be waiting).
bool pairInTurn(Loops& loops, const Common& c, Conns& players) {
    const int64_t t0 = nowNs();
    const auto limit = std::chrono::duration<double>(c.setupLimit);
    // Takes players two by two; a last one without a partner would be left out.
    for (size_t k = 0; 2 * k + 1 < players.size(); ++k) {
        Conn& first = *players[2 * k];
        Conn& second = *players[2 * k + 1];
        auto a = std::make_shared<Asking>(), b = std::make_shared<Asking>();
        auto askedA = a->asked.get_future();
        auto connA = a->connected.get_future(), connB = b->connected.get_future();
        asio::co_spawn(loops.io(first.loop), [&first, a] { return askForMatch(first, a); }, asio::detached);
        // The second player is not started until the first one's request is accepted, which is
        // what puts the first in the queue ahead of it.
        if (askedA.wait_for(limit) != std::future_status::ready || askedA.get() != "Ok") {
            std::cerr << "qorvex-load: room " << k << ": the first player's quick match was not taken\n";
            std::_Exit(1);  // its coroutine may still hold the player
        }
        asio::co_spawn(loops.io(second.loop), [&second, b] { return askForMatch(second, b); }, asio::detached);
        // Each wait has the full limit to itself. The second player's own answer needs no check,
        // since a refusal sets its `connected` to false.
        if (connA.wait_for(limit) != std::future_status::ready || connB.wait_for(limit) != std::future_status::ready ||
            !connA.get() || !connB.get()) {
            std::cerr << "qorvex-load: room " << k << " did not connect its two players\n";
            std::_Exit(1);
        }
    }
    std::cout << "  rooms paired one at a time: " << grouped(players.size() / 2) << " in " << ms(nowNs() - t0) << std::endl;
    return true;
}

// Which node each player of rooms formed in turn signs in on: a share `cross` of the rooms pair a player
// of each node (the host alternating), the others two players of one node (alternating nodes), so that
// each node holds half of the players.
std::vector<bool> crossingPlan(size_t rooms, double cross) {
    std::vector<bool> second(2 * rooms);
    size_t crossing = 0, local = 0;
    for (size_t k = 0; k < rooms; ++k) {
        // True whenever the running total k * cross passes a whole number. With cross 0.25 that is
        // rooms 3, 7, 11 and so on; with 1 it is every room, with 0 none.
        const bool crosses = std::floor(double(k + 1) * cross) > std::floor(double(k) * cross);
        if (crosses) {
            // The first crossing room puts its second player on the second node, the next one its
            // first player, and so on in turn.
            second[2 * k] = crossing % 2 == 1;
            second[2 * k + 1] = crossing++ % 2 == 0;
        } else {
            second[2 * k] = second[2 * k + 1] = local++ % 2 == 1;
        }
    }
    return second;
}

// Rooms of two players, each signed in and quick-matched.
std::optional<Conns> setUpRooms(Loops& loops, const Common& c, const std::vector<Account>& accounts, size_t rooms) {
    Conns players = makeConns(loops, 2 * rooms);
    // A negative share means no plan. Quick matches then run as part of signing in, many at a
    // time, so players 2k and 2k+1 need not end up in the same room.
    if (c.second.port() != 0 && c.crossShare >= 0) {
        const std::vector<bool> plan = crossingPlan(rooms, c.crossShare);
        if (!signInAll(loops, c, players, accounts, "players in rooms", {}, &plan) || !pairInTurn(loops, c, players)) {
            closeAll(loops, players);
            return std::nullopt;
        }
        return players;
    }
    if (!signInAll(loops, c, players, accounts, "players in rooms", joinRoom)) {
        closeAll(loops, players);
        return std::nullopt;
    }
    return players;
}

// --- Sign-ins --------------------------------------------------------------------------------------------

// `concurrency` clients that each connect, sign in and drop the connection, again and again.
Figures signInPhase(Loops& loops, const Common& c, const std::vector<Account>& pool, size_t first, int concurrency,
                    double seconds, Tally& refused) {
    Stats st(loops.size());
    std::atomic<size_t> next{0};
    Group g;
    // The clients stop by this clock on their own, so no connection needs cancelling at the end.
    const int64_t from = nowNs(), until = from + int64_t(seconds * 1e9);
    const CpuSample a = sampleCpu(c.serverPid);
    for (int k = 0; k < concurrency; ++k) {
        const int l = k % loops.size();
        g.spawn(loops.io(l), [&, l]() -> awaitable<void> {
            LoopStats& s = st.at(l);
            while (nowNs() < until) {
                Conn conn(loops.io(l), l);
                // Uses only the pool from `first` on, going round: with first 200 and 300 accounts
                // it takes 200 to 299 and then 200 again. The pool must be larger than `first`.
                // The counter is atomic since the clients run on several loops.
                const Account& acc = pool[first + next++ % (pool.size() - first)];
                const int64_t t0 = nowNs();
                std::string status;
                try {
                    co_await connect(conn, c.server);
                    std::string answer = co_await signIn(conn, acc);
                    status = answer;
                } catch (const std::exception& e) {
                    status = e.what();
                }
                // Closed before the clock is read, so the latency covers connecting, signing in
                // and dropping the connection.
                conn.closeHard();
                const int64_t t1 = nowNs();
                // An attempt that ends after the deadline counts neither as done nor as refused,
                // so the total fits the `seconds` it is divided by.
                if (t1 >= until) break;
                if (status == "Ok") {
                    s.lat.add(t1 - t0);
                    s.count.fetch_add(1, std::memory_order_relaxed);
                } else {
                    ++s.refused[status];
                    co_await pause(5);  // a refusal is no reason to hammer the server
                }
            }
        });
    }
    awaitGroup(g, seconds + c.setupLimit, {}, "sign-ins");
    Figures f = st.figures(seconds);
    f.cpu = cpuBetween(a, sampleCpu(c.serverPid));
    // Replaces what the caller's tally held, so a second phase does not carry over the refusals of
    // the first.
    refused = st.refused();
    return f;
}

void printRefused(const Tally& t) {
    if (!t.empty()) std::cout << "    refused or failed: " << describe(t) << std::endl;
}

// Ends the tool if it runs far past what its options allow (a stuck server must not keep it alive).
void watchdog(double seconds) {
    // Detached and never joined: when the run ends in time, the thread disappears with the
    // process.
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        std::cerr << "qorvex-load: still running after " << seconds << " s; giving up\n";
        std::_Exit(3);
    }).detach();
}

}  // namespace

void printMachine(int threads) {
    std::ifstream cpu("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the blank after it. Where no such line exists, the model stays
            // "unknown CPU".
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::ifstream la("/proc/loadavg");
    std::string l1, l5, l15;
    la >> l1 >> l5 >> l15;
    std::cout << "machine: " << model << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " cores online; load on "
              << usableCores() << " cores with " << threads << " threads per load; load average " << l1 << " " << l5 << " "
              << l15 << std::endl;
}

// --- Modes -----------------------------------------------------------------------------------------------

int runHold(const Common& c, const HoldOptions& o) {
    watchdog(3 * c.setupLimit + o.holdSeconds + 60);
    Loops loops(c.threads);
    std::cout << "hold: " << grouped(o.connections) << " signed-in idle connections for " << o.holdSeconds << " s" << std::endl;
    // With no number of accounts given, each connection gets its own.
    auto accounts = ensureAccounts(loops, c, o.accounts ? o.accounts : o.connections);
    if (!accounts) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sign-up connections close first
    const int64_t before = residentBytes(c.serverPid);
    Conns conns = makeConns(loops, o.connections);
    // A partial failure does not stop the run: the connections that are ready are still held and
    // measured, and `all` makes the result 1 at the end.
    const bool all = signInAll(loops, c, conns, *accounts, "idle connections");
    const int64_t holdUntil = nowNs() + int64_t(o.holdSeconds * 1e9);
    while (nowNs() < holdUntil) {
        // Without heartbeats a single step spans the whole hold.
        const double step = o.heartbeatSeconds > 0 ? o.heartbeatSeconds : o.holdSeconds;
        sleepUntil(std::min(holdUntil, nowNs() + int64_t(step * 1e9)));
        // No heartbeat goes out once the hold is over, since the pings below follow directly.
        if (o.heartbeatSeconds > 0 && nowNs() < holdUntil)
            forEach(
                loops, conns.size(), 64,
                [&](size_t i) -> awaitable<void> {
                    json ping = {{"op", "ping"}};
                    if (conns[i]->ready) co_await request(*conns[i], std::move(ping));
                },
                c.setupLimit, [&] { closeAll(loops, conns); }, "heartbeats");
    }
    // Read before the last pings, so that what they cost the server does not enter the figure per
    // connection.
    const int64_t after = residentBytes(c.serverPid);
    // Still there? Every connection that signed in answers a ping.
    std::atomic<size_t> alive{0};
    forEach(
        loops, conns.size(), 64,
        [&](size_t i) -> awaitable<void> {
            if (!conns[i]->ready) co_return;
            json ping = {{"op", "ping"}};
            json a = co_await request(*conns[i], std::move(ping));
            if (a.value("status", "") == "Ok") ++alive;
        },
        c.setupLimit, [&] { closeAll(loops, conns); }, "the pings after the hold");
    size_t ready = 0;
    for (const auto& conn : conns) ready += conn->ready;
    std::cout << "  alive after " << o.holdSeconds << " s: " << grouped(alive) << " of " << grouped(ready) << std::endl;
    if (before > 0 && after > 0 && ready > 0) {
        // Growth shared among the ready connections: 300,000,000 bytes more for 10,000 of them is
        // 30,000 bytes each, printed as 3,000 MB for 100,000. Negative growth prints as 0.
        const double per = double(after - before) / double(ready);
        std::cout << "  server VmRSS " << grouped(uint64_t(before / 1024)) << " kB before, " << grouped(uint64_t(after / 1024))
                  << " kB with the connections: " << grouped(uint64_t(std::llround(std::max(per, 0.0))))
                  << " bytes per connection; 100,000 connections: " << grouped(uint64_t(std::llround(std::max(per, 0.0) * 1e5 / 1e6)))
                  << " MB" << std::endl;
    }
    closeAll(loops, conns);
    // The loops stop before conns goes out of scope, so no loop still handles a connection as it
    // is destroyed.
    loops.stop();
    return all && alive == ready ? 0 : 1;
}

int runRelay(const Common& c, const RelayOptions& o) {
    watchdog(3 * c.setupLimit + 2 * (o.duration + o.warmup) + 60);
    Loops loops(c.threads);
    const MessageFrames mf(o.payload);
    std::cout << "relay: " << grouped(o.rooms) << " rooms, " << relayPlan(o.rate, o.window) << ", payload " << mf.payloadBytes()
              << " B (frame " << mf.sendFrameBody().size() + 4 << " B), " << o.duration << " s after " << o.warmup << " s warm-up"
              << std::endl;
    Figures relay, echo;
    bool haveRelay = false, haveEcho = false;
    // With port 0 the relay part is left out and only the echo server is measured.
    if (c.server.port() != 0) {
        auto accounts = ensureAccounts(loops, c, 2 * o.rooms);
        if (!accounts) return 1;
        auto players = setUpRooms(loops, c, *accounts, o.rooms);
        if (!players) return 1;
        if (!o.barrier.empty() && o.together > 1) {
            // Every process's rooms are made before any measures, so that one's set-up is not in another's window.
            std::ofstream(o.barrier + "/" + std::to_string(getpid())) << "ready\n";
            // Each process leaves one file named after its process id and waits until `together`
            // entries exist or the limit has passed. Every entry counts, so the directory has to
            // start out empty. If it cannot be read, the count is 0.
            const int64_t until = nowNs() + int64_t(c.setupLimit * 1e9);
            auto count = [&] {
                std::error_code ec;
                int n = 0;
                for (auto it = std::filesystem::directory_iterator(o.barrier, ec); !ec && it != std::filesystem::directory_iterator();
                     it.increment(ec))
                    ++n;
                return n;
            };
            while (count() < o.together && nowNs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        RelayRun run(loops, *players, mf, o.rate, o.window, o.warmup, o.duration);
        run.secondPid = c.secondPid;
        run.start();
        relay = run.finish(c.serverPid, 0);
        printFigures("relay", relay, "msgs/s");
        haveRelay = true;
        closeAll(loops, *players);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server takes the closes before the baseline runs
    }
    if (o.echoPort != 0) {
        // The same number of connections and messages in flight, the same frames, against the bare echo server.
        Conns conns = makeConns(loops, 2 * o.rooms);
        const tcp::endpoint to(c.server.address(), o.echoPort);
        std::vector<std::string> why(conns.size());
        forEach(
            loops, conns.size(), 32,
            [&](size_t i) -> awaitable<void> {
                try {
                    co_await connect(*conns[i], to);
                    conns[i]->ready = true;
                    why[i] = "Ok";
                } catch (const std::exception& e) {
                    why[i] = e.what();
                }
            },
            c.setupLimit, [&] { closeAll(loops, conns); }, "echo connections");
        // All have to be connected, as a baseline on fewer connections could not be compared with
        // the relay.
        if (std::any_of(conns.begin(), conns.end(), [](const auto& x) { return !x->ready; })) {
            std::cerr << "qorvex-load: echo connections: " << describe(tally(why)) << "\n";
            return 1;
        }
        RelayRun run(loops, conns, mf, o.rate, o.window, o.warmup, o.duration);
        run.start();
        echo = run.finish(0, o.echoPid);
        printFigures("echo baseline", echo, "msgs/s");
        haveEcho = true;
        closeAll(loops, conns);
    }
    if (haveRelay && haveEcho) {
        printRatio("relay / echo msgs/s:", relay.rate(), echo.rate());
        printRatio("relay / echo p99:", double(relay.lat.quantile(0.99)), double(echo.lat.quantile(0.99)));
    }
    loops.stop();
    // A part that ran without a single counted message makes the result 1; a part that was skipped
    // does not.
    return (haveRelay && relay.count == 0) || (haveEcho && echo.count == 0) ? 1 : 0;
}


// Refereed guesses against relayed messages on the same rooms, one after the other in one run: a relay
// with one message in flight per player, then the rooms' duels, each guess answered to both players.
int runDuel(const Common& c, const DuelOptions& o) {
    watchdog(3 * c.setupLimit + 2 * (o.duration + o.warmup) + 60);
    Loops loops(c.threads);
    std::cout << "duel: " << grouped(o.rooms) << " rooms, "
              << (o.rate > 0 ? number(o.rate) + " guesses/s per duel (relay: half that per player)"
                             : std::string("full speed (relay: one message in flight per player)"))
              << ", relayed messages and then a refereed duel in each, " << o.duration << " s each after " << o.warmup
              << " s warm-up" << std::endl;
    auto accounts = ensureAccounts(loops, c, 2 * o.rooms);
    if (!accounts) return 1;
    // Rooms formed one at a time, so that players 2k and 2k+1 share room k (their duel's bookkeeping).
    auto players = std::make_optional(makeConns(loops, 2 * o.rooms));
    // Pairing in turn is essential here: the duel code finds a player's room as i / 2.
    if (!signInAll(loops, c, *players, *accounts, "players in rooms") || !pairInTurn(loops, c, *players)) return 1;

    // The relay at the same rate of messages as the duels' guesses (each player half of its room's).
    const MessageFrames mf(48);
    // With a second node (every room has a player on each): the CPU of both nodes.
    RelayRun relayRun(loops, *players, mf, o.rate / 2, 1, o.warmup, o.duration);
    relayRun.secondPid = c.secondPid;
    relayRun.start();
    CpuSample ra = sampleCpu(c.serverPid), ra2 = sampleCpu(c.secondPid);
    // The figures hold CPU time only as text, so the callback takes its own samples at the start
    // of the window for the cost per message worked out below.
    const Figures relay = relayRun.finish(c.serverPid, 0, [&] {
        ra = sampleCpu(c.serverPid);
        ra2 = sampleCpu(c.secondPid);
    });
    const CpuSample rb = sampleCpu(c.serverPid), rb2 = sampleCpu(c.secondPid);
    printFigures("relay", relay, "msgs/s");

    // The duels use the sockets of the relay, which finish() cancelled but did not close. Hence a
    // new window, set after the relay has ended.
    Window w;
    w.start = nowNs() + 200'000'000;
    w.from = w.start + int64_t(o.warmup * 1e9);
    w.to = w.from + int64_t(o.duration * 1e9);
    std::vector<std::unique_ptr<DuelRoom>> rooms;
    for (size_t k = 0; k < o.rooms; ++k) rooms.push_back(std::make_unique<DuelRoom>());
    Stats stats(loops.size());
    Group group;
    for (size_t i = 0; i < players->size(); ++i) {
        Conn* conn = (*players)[i].get();
        // Players 6 and 7 share room 3. Each room is held by pointer, so its address stays put
        // while the duel runs.
        DuelRoom* room = rooms[i / 2].get();
        LoopStats* st = &stats.at(conn->loop);
        // Computed from the room and not the player: either of the two may have the first move,
        // and both must then wait the same phase.
        const double phase = std::fmod(double(i / 2) * 0.6180339887498949, 1.0);
        group.spawn(loops.io(conn->loop), [conn, room, &w, st, rate = o.rate, phase] { return duelPlayer(*conn, *room, w, rate, phase, *st); });
    }
    sleepUntil(w.from);
    const CpuSample da = sampleCpu(c.serverPid), da2 = sampleCpu(c.secondPid);
    sleepUntil(w.to);
    const CpuSample db = sampleCpu(c.serverPid), db2 = sampleCpu(c.secondPid);
    const int64_t drainUntil = nowNs() + 3'000'000'000;
    while (stats.count() < stats.sent() && nowNs() < drainUntil) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancelAll(loops, *players);
    awaitGroup(group, 10, [&] { closeAll(loops, *players); }, "duels");
    Figures duel = stats.figures(double(w.to - w.from) / 1e9);
    duel.cpu = cpuBetween(da, db);
    duel.secondCpu = cpuBetween(da2, db2);
    printFigures("refereed guess", duel, "guesses/s");

    // CPU time of the server (both nodes) per message handed on and per guess refereed (to both players).
    auto spent = [](const CpuSample& a, const CpuSample& b, const CpuSample& a2, const CpuSample& b2) {
        // The second node's time is added only when both of its samples are valid, so a run with
        // one node uses the server's alone.
        return double(b.total - a.total) + (a2.valid && b2.valid ? double(b2.total - a2.total) : 0.0);
    };
    const double perRelay = relay.count && ra.valid && rb.valid ? spent(ra, rb, ra2, rb2) / double(relay.count) : 0;
    const double perGuess = duel.count && da.valid && db.valid ? spent(da, db, da2, db2) / double(duel.count) : 0;
    // At 100 ticks a second a tick is 10,000 us, so 300 ticks for 100,000 messages come to 30 us
    // each.
    const double tick = 1e6 / double(sysconf(_SC_CLK_TCK));  // microseconds per clock tick
    char line[160];
    std::snprintf(line, sizeof line, "  %s CPU per relayed message %.1f us, per refereed guess %.1f us",
                  c.secondPid ? "both nodes'" : "server", perRelay * tick, perGuess * tick);
    std::cout << line << std::endl;
    printRatio("CPU per refereed guess / per relayed message:", perGuess, perRelay);
    closeAll(loops, *players);
    loops.stop();
    return duel.count == 0 || relay.count == 0 ? 1 : 0;
}

int runSignIn(const Common& c, const SignInOptions& o) {
    watchdog(3 * c.setupLimit + 3 * o.duration + 60);
    // The relay gets loops of its own, so that the work of the sign-in clients does not delay its
    // readers and show up as relay latency.
    Loops loops(c.threads), relayLoops(c.threads);
    std::cout << "signin: " << o.concurrency << " clients that connect, sign in and drop the connection, " << o.duration
              << " s idle" << (o.relayRooms ? ", then as long beside a full-speed relay of " + grouped(o.relayRooms) + " rooms" : "")
              << std::endl;
    const size_t players = 2 * o.relayRooms;
    // The first `players` accounts belong to the rooms and the rest to the sign-in clients, so no
    // account is used by both at once.
    auto accounts = ensureAccounts(loops, c, players + o.accounts);
    if (!accounts) return 1;
    Tally refused;
    const Figures idle = signInPhase(loops, c, *accounts, players, o.concurrency, o.duration, refused);
    printFigures("sign-in idle", idle, "per s");
    printRefused(refused);
    if (o.relayRooms == 0) return idle.count ? 0 : 1;

    auto room = setUpRooms(relayLoops, c, *accounts, o.relayRooms);
    if (!room) return 1;
    const MessageFrames mf(o.payload);
    // The sign-ins start when the window opens and last o.duration; the extra 0.2 s keeps the
    // relay going until they are done.
    RelayRun run(relayLoops, *room, mf, 0, o.window, std::min(1.0, o.duration), o.duration + 0.2);
    run.start();
    Figures busy;
    const Figures relay = run.finish(c.serverPid, 0, [&] {
        // Blocks inside finish() for the whole phase, which is how the two loads come to overlap.
        busy = signInPhase(loops, c, *accounts, players, o.concurrency, o.duration, refused);
    });
    printFigures("sign-in busy", busy, "per s");
    printRefused(refused);
    printFigures("relay beside", relay, "msgs/s");
    printRatio("sign-in rate during the relay / idle:", busy.rate(), idle.rate());
    closeAll(relayLoops, *room);
    relayLoops.stop();
    loops.stop();
    return idle.count && busy.count ? 0 : 1;
}

int runMatch(const Common& c, const MatchOptions& o) {
    watchdog(3 * c.setupLimit + o.duration + 60);
    Loops loops(c.threads);
    std::cout << "match: " << grouped(2 * o.pairs) << " players that quick-match, leave and match again for " << o.duration << " s"
              << std::endl;
    auto accounts = ensureAccounts(loops, c, 2 * o.pairs);
    if (!accounts) return 1;
    Conns players = makeConns(loops, 2 * o.pairs);
    if (!signInAll(loops, c, players, *accounts, "players")) return 1;
    Stats st(loops.size());
    Group g;
    const int64_t from = nowNs(), until = from + int64_t(o.duration * 1e9);
    const CpuSample a = sampleCpu(c.serverPid);
    for (auto& p : players) {
        Conn* conn = p.get();
        // conn is copied, as it is a variable of the loop body; everything else is captured by
        // reference and outlives the group.
        g.spawn(loops.io(conn->loop), [&, conn]() -> awaitable<void> {
            LoopStats& s = st.at(conn->loop);
            while (nowNs() < until) {
                const int64_t t0 = nowNs();
                const bool ok = co_await quickMatch(*conn);
                const int64_t t1 = nowNs();
                // A match completed after the deadline is neither counted nor reported as refused.
                if (ok && t1 < until) {
                    s.lat.add(t1 - t0);
                    s.count.fetch_add(1, std::memory_order_relaxed);
                } else if (!ok) {
                    ++s.refused["quick match refused"];
                    co_await pause(5);
                }
                json leave = {{"op", "leave"}};
                // Awaited before the next round, so the player asks again only once the server has
                // answered the leave.
                co_await request(*conn, std::move(leave));
            }
        });
    }
    // The last players to ask wait for a partner that stopped; they are cut off after a grace.
    sleepUntil(until);
    // Sampled before the grace period, so the idle wait does not enter the CPU figure.
    const CpuSample b = sampleCpu(c.serverPid);
    // Cancelling comes first; the sockets are closed only if that has not ended the players within
    // 10 s.
    if (!g.wait(0.5)) cancelAll(loops, players);
    awaitGroup(g, 10, [&] { closeAll(loops, players); }, "quick matches");
    Figures f = st.figures(o.duration);
    f.cpu = cpuBetween(a, b);
    // If 2,000 players were matched in 10 s, that is 200 a second and so 100 pairs.
    printFigures("quick match", f, "pairs/s", 2);
    std::cout << "    (latency: quickMatch request to roomConnected, per player)" << std::endl;
    printRefused(st.refused());
    closeAll(loops, players);
    loops.stop();
    return f.count ? 0 : 1;
}

int runSaves(const Common& c, const SaveOptions& o) {
    watchdog(4 * c.setupLimit + 2 * (o.duration + o.warmup) + 60);
    Loops loops(c.threads), saverLoops(c.threads);
    const MessageFrames mf(o.payload);
    std::cout << "saves: relay of " << grouped(o.rooms) << " rooms at " << relayPlan(o.rate, 0) << ", alone and then beside "
              << grouped(o.savers) << " clients saving " << grouped(o.saveBytes) << " B each "
              << (o.saveRate > 0 ? "at " + number(o.saveRate) + "/s" : std::string("as fast as answered"))
              << ", " << o.duration
              << " s each" << std::endl;
    auto accounts = ensureAccounts(loops, c, 2 * o.rooms + o.savers);
    if (!accounts) return 1;
    auto players = setUpRooms(loops, c, *accounts, o.rooms);
    if (!players) return 1;
    // signInAll counts accounts from 0, so the savers need a list of their own that begins after
    // the room players' accounts.
    const std::vector<Account> saverAccounts(accounts->begin() + std::ptrdiff_t(2 * o.rooms), accounts->end());
    Conns savers = makeConns(saverLoops, o.savers);
    const std::string slot = "load";
    // Opens the slot and notes its version, which the next commit must name. Used at sign-in and
    // again after a conflict. A refusal throws: at sign-in the saver counts as not ready, later it
    // ends that saver's coroutine.
    auto openSlot = [&slot](Conn& conn) -> awaitable<void> {
        json open = {{"op", "openSave"}, {"name", slot}};
        json a = co_await request(conn, std::move(open));
        if (a.value("status", "") != "Ok") throw LoadError("openSave answered " + a.value("status", std::string("?")));
        conn.saveVersion = a["original"]["meta"].value("version", int64_t(0));
    };
    if (!signInAll(saverLoops, c, savers, saverAccounts, "savers", openSlot)) return 1;

    {
        // With a window of 0 this relay sends only by rate, so o.rate has to be above 0 for
        // anything to flow. The block ends its life before the second run uses the same players.
        RelayRun alone(loops, *players, mf, o.rate, 0, o.warmup, o.duration);
        alone.start();
        printFigures("relay alone", alone.finish(c.serverPid, 0), "msgs/s");
    }

    std::string data(o.saveBytes, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 2654435761u) >> 13);
    // Encoded once ahead of the run, so the savers spend no time on it between saves. The
    // coroutines only read it.
    const std::string encoded = base64(data);
    Stats st(saverLoops.size());
    Group g;
    std::atomic<size_t> nextSaver{0};
    RelayRun beside(loops, *players, mf, o.rate, 0, o.warmup, o.duration);
    const int64_t until = beside.window().to;
    beside.start();
    // Savers begin with the relay's warm-up, so both loads are running by the time the measured
    // window opens.
    sleepUntil(beside.window().start);
    for (auto& s : savers) {
        Conn* conn = s.get();
        g.spawn(saverLoops.io(conn->loop), [&, conn]() -> awaitable<void> {
            LoopStats& ls = st.at(conn->loop);
            asio::steady_timer pace(conn->sock.get_executor());
            const int64_t period = o.saveRate > 0 ? int64_t(1e9 / o.saveRate) : 0;
            // Spreads the first saves over the period. On loop 1 with counter 1 the factor is 8,
            // its phase 0.944, so a 1 s period starts that saver 944 ms in.
            int64_t next = beside.window().start + int64_t(std::fmod(double(conn->loop + 7 * (nextSaver++)) * 0.6180339887498949, 1.0) * double(period));
            while (nowNs() < until) {
                if (period > 0) {  // paced: the next save when due, or at once when the last one took longer
                    if (next > nowNs()) {
                        pace.expires_at(atNs(next));
                        co_await pace.async_wait(use_awaitable);
                    }
                    // Missed saves are dropped, not made up in a burst. With a 100 ms period, a
                    // save begun at 0 that takes 250 ms is followed at once and `next` becomes
                    // 250; if that one ends at 260, another goes at once and `next` is 350, back
                    // on pace.
                    next = std::max(next + period, nowNs());
                    if (nowNs() >= until) break;
                }
                const int64_t t0 = nowNs();
                json commit = {{"op", "commitSave"}, {"name", slot}, {"basedOn", conn->saveVersion}, {"data", encoded}};
                json a = co_await request(*conn, std::move(commit));
                const int64_t t1 = nowNs();
                const std::string status = a.value("status", "(no status)");
                if (status == "Ok") {
                    // The next commit builds on this version. If the answer names none, it is
                    // taken to be one higher.
                    conn->saveVersion = a["meta"].value("version", conn->saveVersion + 1);
                    // Counted by when the answer came, unlike relayed messages, which count by
                    // when they were sent.
                    if (t1 >= beside.window().from && t1 < until) {
                        ls.lat.add(t1 - t0);
                        ls.count.fetch_add(1, std::memory_order_relaxed);
                    }
                } else {
                    ++ls.refused[status];
                    // The noted version is out of date, so repeating the commit would fail again;
                    // reopening the slot fetches the current one.
                    if (status == "Conflict") co_await openSlot(*conn);
                    else co_await pause(50);
                }
            }
        });
    }
    const Figures relay = beside.finish(c.serverPid, 0);
    // The savers see the deadline after their current answer and end by themselves. Their
    // statistics may be read only after this.
    awaitGroup(g, c.setupLimit, [&] { closeAll(saverLoops, savers); }, "savers");
    printFigures("relay beside", relay, "msgs/s");
    Figures saves = st.figures(o.duration);
    printFigures("saves", saves, "per s");
    std::cout << "    (save latency: commitSave request to its answer)" << std::endl;
    printRefused(st.refused());
    closeAll(loops, *players);
    closeAll(saverLoops, savers);
    saverLoops.stop();
    loops.stop();
    return relay.count && saves.count ? 0 : 1;
}

}  // namespace qv::load
