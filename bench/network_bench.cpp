// Online play: duel messages through a real qorvex-services on this machine's loopback, and the two
// server parts that carry them (the room relay and the request handling) without any socket.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "clients/NetworkGameServices.h"
#include "clients/SignInDialog.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "services/RoomService.h"
#include "services/ServiceCore.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceServer.h"
#include "ui/PictureStore.h"
#include "ui/UiSystem.h"

using namespace qv;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Bytes = GameServices::Bytes;

// A fresh folder, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static std::atomic<int> n{0};
        path = std::filesystem::temp_directory_path() /
               ("qorvex-network-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

// Counts what a room tells it; optionally answers every message, as a peer taking its turn would.
struct CountingListener : GameServices::RoomListener {
    int connected = 0;
    int64_t received = 0;
    std::function<void()> onMessage;
    void OnRoomSetupProgress(float) override {}
    void OnPeersConnected(const std::vector<std::string>&) override {}
    void OnRoomConnected(bool ok) override { connected += ok ? 1 : 0; }
    void OnParticipantLeft(const GameServices::Participant&) override {}
    void OnPeersDisconnected(const std::vector<std::string>&) override {}
    void OnLeftRoom() override {}
    void OnRealTimeMessageReceived(bool reliable, const std::string&, const Bytes&) override {
        if (!reliable) return;
        ++received;
        if (onMessage) onMessage();
    }
};

// Runs main-loop frames back to back until `done` holds: between frames the main thread only gives
// way to the network and server threads. False after 10 s. `frames` counts the frames run.
int64_t frames = 0;
bool pumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        Engine::get().frame(16667);
        ++frames;
        std::this_thread::yield();
    }
    return true;
}

// A server on a free loopback port, served by its own thread, and two signed-in players in one
// quick-match room.
struct Duel {
    TempDir serverDir, dirA, dirB;
    std::unique_ptr<services::ServiceServer> server;
    std::thread thread;
    std::shared_ptr<NetworkGameServices> a, b;
    std::shared_ptr<CountingListener> la = std::make_shared<CountingListener>();
    std::shared_ptr<CountingListener> lb = std::make_shared<CountingListener>();
    std::string error;

    Duel() {
        Engine::reset();
        UiSystem::install();
        PictureStore::clear();
        services::ServiceServer::Options o;
        o.port = 0;
        o.dataDir = serverDir.str();
        o.contentDir = contentPath();
        server = services::ServiceServer::start(o, error);
        if (!server) return;
        thread = std::thread([this] { server->run(); });
        a = std::make_shared<NetworkGameServices>("127.0.0.1", server->port(), dirA.str());
        b = std::make_shared<NetworkGameServices>("127.0.0.1", server->port(), dirB.str());
        if (!signInNew(*a, "Ada") || !signInNew(*b, "Bob")) return;
        a->createQuickGame(1, 1, 0, la);
        b->createQuickGame(1, 1, 0, lb);
        if (!pumpUntil([&] { return la->connected && lb->connected; })) error = "no room";
    }
    ~Duel() {
        a.reset(), b.reset();
        if (server) {
            server->stop();
            if (thread.joinable()) thread.join();
        }
        Engine::reset();
    }
    bool ready() const { return error.empty(); }

    // A new device's first sign-in: the dialog takes a name and the account is made on the server.
    bool signInNew(GameServices& gs, const std::string& name) {
        int result = -1;
        gs.signIn([&](bool ok) { result = ok ? 1 : 0; });
        if (!pumpUntil([] { return SignInDialog::current() != nullptr; })) return error = "no sign-in dialog", false;
        SignInDialog::current()->playerName->setText(name);
        SignInDialog::current()->confirm();
        if (!pumpUntil([&] { return result >= 0; }) || result != 1) return error = "sign-in failed", false;
        return true;
    }
};

const Bytes kGuess = {'<', 'G', 'u', 'e', 's', 's', '>', '1', '2', '3', '4', '<', 'G', 'u', 'e', 's', 's', '>'};

// A reliable message from A to B and B's answer back to A, both through the server, each delivered on
// the main loop: one guess and its feedback in a duel.
void BM_RelayRoundTrip(benchmark::State& state) {
    Duel duel;
    if (!duel.ready()) return state.SkipWithError(duel.error.c_str());
    duel.lb->onMessage = [&] { duel.b->sendMessageToAll(true, kGuess); };
    frames = 0;
    for (auto _ : state) {
        const int64_t want = duel.la->received + 1;
        duel.a->sendMessageToAll(true, kGuess);
        if (!pumpUntil([&] { return duel.la->received >= want; })) return state.SkipWithError("no answer");
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RelayRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A sends 1,000 reliable messages at once; timed until B's listener has heard the last one.
void BM_RelayThroughput1000(benchmark::State& state) {
    constexpr int kMessages = 1000;
    Duel duel;
    if (!duel.ready()) return state.SkipWithError(duel.error.c_str());
    frames = 0;
    for (auto _ : state) {
        const int64_t want = duel.lb->received + kMessages;
        for (int i = 0; i < kMessages; ++i) duel.a->sendMessageToAll(true, kGuess);
        if (!pumpUntil([&] { return duel.lb->received >= want; })) return state.SkipWithError("messages lost");
    }
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RelayThroughput1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- The room service alone --------------------------------------------------------------------------

// 1,000 signed-in connections ask for a quick match one after another: 500 rooms filled, with every
// event (progress, peers, room connected) built and handed to the push.
void BM_RoomsPair1000QuickMatches(benchmark::State& state) {
    constexpr uint64_t kPlayers = 1000;
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rooms = std::make_unique<services::RoomService>([&](uint64_t, const json&) { ++events; });
        for (uint64_t c = 1; c <= kPlayers; ++c) rooms->signedIn(c, {"acc" + std::to_string(c), "Player " + std::to_string(c)});
        state.ResumeTiming();
        for (uint64_t c = 1; c <= kPlayers; ++c) {
            if (rooms->quickMatch(c) != services::Status::Ok) return state.SkipWithError("quick match refused");
        }
        state.PauseTiming();
        if (!rooms->inRoom(kPlayers)) return state.SkipWithError("not paired");
        rooms.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(events);
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()) * kPlayers, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomsPair1000QuickMatches)->Unit(benchmark::kMicrosecond);

// One message relayed inside a connected room (the base64 event built and pushed to the peer).
void BM_RoomsRelayMessage(benchmark::State& state) {
    int64_t events = 0;
    services::RoomService rooms([&](uint64_t, const json&) { ++events; });
    rooms.signedIn(1, {"acc1", "Ada"});
    rooms.signedIn(2, {"acc2", "Bob"});
    rooms.quickMatch(1);
    rooms.quickMatch(2);
    const services::Bytes data(kGuess.begin(), kGuess.end());
    for (auto _ : state) {
        if (rooms.send(1, true, data) != services::Status::Ok) return state.SkipWithError("not relayed");
    }
    benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_RoomsRelayMessage);

// --- Request handling without sockets ----------------------------------------------------------------

struct Protocol {
    TempDir dir;
    std::unique_ptr<services::ServiceCore> core;
    std::unique_ptr<services::ServiceProtocol> proto;
    std::string accountId, key, error;
    Protocol() {
        services::ServiceCore::Options options;
        options.limits.noRateLimits();  // the same account signs in again and again
        core = services::ServiceCore::open((dir.path / services::ServiceServer::kDatabaseFile).string(), error, options);
        if (!core || !core->loadContent(contentPath(), error)) {
            core.reset();
            return;
        }
        proto = std::make_unique<services::ServiceProtocol>(*core, [](uint64_t, const json&) {});
        json up = proto->handle(1, {{"op", "signUp"}, {"id", 1}, {"name", "Ada"}});
        if (up["status"] != "Ok") {
            error = "no account";
            proto.reset();
            return;
        }
        accountId = up["account"]["id"];
        key = up["key"];
    }
};

// A device signing in with its stored key: key check, account read, a new session written.
void BM_ProtocolSignIn(benchmark::State& state) {
    Protocol p;
    if (!p.proto) return state.SkipWithError(p.error.c_str());
    const json request = {{"op", "signIn"}, {"id", 7}, {"accountId", p.accountId}, {"key", p.key}};
    for (auto _ : state) {
        json answer = p.proto->handle(2, request);
        if (answer["status"] != "Ok") return state.SkipWithError("sign-in refused");
    }
}
BENCHMARK(BM_ProtocolSignIn)->Unit(benchmark::kMicrosecond);

// A remote setting read (no account needed).
void BM_ProtocolGetInt(benchmark::State& state) {
    Protocol p;
    if (!p.proto) return state.SkipWithError(p.error.c_str());
    const json request = {{"op", "getInt"}, {"id", 8}, {"key", "normal"}};
    for (auto _ : state) {
        json answer = p.proto->handle(2, request);
        if (answer["status"] != "Ok") return state.SkipWithError("getInt failed");
    }
}
BENCHMARK(BM_ProtocolGetInt)->Unit(benchmark::kMicrosecond);

}  // namespace
