#pragma once
#include <string>
#include <sys/types.h>

#include "Net.h"

namespace qv::load {

struct Common {
    tcp::endpoint server;
    // A second node of one cluster (0: none): every other connection of the rooms goes there, so that
    // rooms pair players of both nodes.
    tcp::endpoint second;
    int threads = 4;
    pid_t serverPid = 0;
    pid_t secondPid = 0;  // the second node's, for its CPU time beside the first's
    std::string accountsFile;  // accounts kept between runs against the same data folder
    double setupLimit = 120;   // seconds for connecting and signing in before a phase gives up
    // Players signing in (and quick-matching) at once per load thread. Few at once let a cluster pair
    // players of different nodes as it would with players arriving one by one; many at once make each
    // node's grouped store commits pair its own players among themselves.
    int setupConcurrency = 32;
    // With a second node and 0..1: rooms are opened one at a time, and this share of them pairs a player
    // of each node (the rest two players of one node). Negative: all quick-match at once, as they come.
    double crossShare = -1;
};

struct HoldOptions {
    size_t connections = 1000;
    size_t accounts = 0;  // 0: one account per connection
    double holdSeconds = 10;
    double heartbeatSeconds = 0;
};

struct RelayOptions {
    size_t rooms = 100;
    double rate = 0;  // messages per second per player; 0: full speed, closed loop
    int window = 8;   // messages each player keeps in flight at full speed
    size_t payload = 48;
    double duration = 10, warmup = 1;
    uint16_t echoPort = 0;
    pid_t echoPid = 0;
    // Load of several processes measured over one window: each, its rooms made, marks itself in this
    // folder and starts once `together` processes have.
    std::string barrier;
    int together = 0;
};

struct DuelOptions {
    size_t rooms = 100;
    double rate = 0;  // guesses per second per duel; 0: full speed, closed loop
    double duration = 10, warmup = 1;
};

struct SignInOptions {
    size_t accounts = 1000;
    int concurrency = 16;
    double duration = 10;
    size_t relayRooms = 100;  // the full-speed relay beside the second phase; 0: idle phase only
    int window = 8;
    size_t payload = 48;
};

struct MatchOptions {
    size_t pairs = 100;
    double duration = 10;
};

struct SaveOptions {
    size_t savers = 1000;
    size_t saveBytes = 2048;
    double saveRate = 0;  // saves per second per client; 0: each as soon as the last was answered
    size_t rooms = 100;
    double rate = 10;
    size_t payload = 48;
    double duration = 10, warmup = 1;
};

int runHold(const Common& c, const HoldOptions& o);
int runRelay(const Common& c, const RelayOptions& o);
int runDuel(const Common& c, const DuelOptions& o);
int runSignIn(const Common& c, const SignInOptions& o);
int runMatch(const Common& c, const MatchOptions& o);
int runSaves(const Common& c, const SaveOptions& o);

// One line about the machine and the tool's threads, printed before the figures.
void printMachine(int threads);

}  // namespace qv::load
