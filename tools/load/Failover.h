#pragma once
#include <sys/types.h>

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

}  // namespace qv::load
