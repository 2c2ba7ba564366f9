#pragma once
// What the load tool reads about the server process from /proc, and its own descriptor limit.
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

namespace qv::load {

// CPU time of a process and of each of its threads, in clock ticks, at one moment.
struct CpuSample {
    int64_t atNs = 0;
    int64_t total = 0;
    std::map<int, int64_t> threads;
    bool valid = false;
};
CpuSample sampleCpu(pid_t pid);
// "CPU 1.62 cores (threads 99% 63%)" between two samples; empty when either is missing.
std::string cpuBetween(const CpuSample& a, const CpuSample& b);

// "0.52 cores" between two samples of the process as a whole; empty when either is missing.
std::string cpuTotal(const CpuSample& a, const CpuSample& b);

// Resident memory of a process in bytes (VmRSS), or -1.
int64_t residentBytes(pid_t pid);

// Raises the soft descriptor limit to the hard one; returns the limit now in force.
long raiseDescriptorLimit();
// The cores this process may run on.
int usableCores();

}  // namespace qv::load
