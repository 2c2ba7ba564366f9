#pragma once
#include <sys/types.h>

#include <vector>

#include "Modes.h"

namespace qv::load {

// Players signed in on one node of a cluster; the node is killed (SIGKILL) and each player, as soon as
// its connection drops, connects to the second node and resumes its session there.
struct FailoverOptions {
    size_t players = 1000;
    pid_t killPid = 0;         // the first node's process (checked to be qorvex-services)
    double holdSeconds = 2;    // signed in and idle this long before the kill
    double limitSeconds = 60;  // for everyone to be back after the kill
};

int runFailover(const Common& c, const FailoverOptions& o);

// Idle players and duels (both players of each) on one node of a cluster; the node is drained
// (SIGUSR1): each idle player, told to move, resumes its session on another node at once; each duel goes
// on for a while and then its players leave the room, are told to move and resume elsewhere. Reports
// the times, the duels cut short (a peer gone, a drop or a move before the duel's end), and when the
// drained node exited.
struct DrainOptions {
    size_t players = 1000;  // idle
    size_t rooms = 100;     // duels
    double rate = 2;        // relayed messages a second per duel player
    double duelSeconds = 5; // how long each duel goes on after the signal
    pid_t drainPid = 0;
    double holdSeconds = 2;
    double limitSeconds = 60;
    std::vector<uint16_t> movePorts;  // where the players resume, in turn (default: --second-port)
};

int runDrain(const Common& c, const DrainOptions& o);

}  // namespace qv::load
