/*
 * Reads CPU time and memory of a process from /proc and turns pairs of CPU samples into short
 * report texts; it also raises this process's descriptor limit and counts its usable cores. A
 * caller takes one sample before and one after the measured span and passes them in that order.
 */
#include "Sys.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Net.h"

namespace qv::load {

namespace {
// utime + stime of a /proc stat file; -1 when it cannot be read.
int64_t ticksOf(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    if (!std::getline(f, line)) return -1;
    // Searched from the end because the name may contain ')' as well.
    const size_t close = line.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    int64_t utime = 0, stime = 0;
    // What follows the name starts at field 3, the state, so counting from 3 keeps the numbering
    // of the stat format: 14 is utime, 15 stime.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}
}  // namespace

CpuSample sampleCpu(pid_t pid) {
    CpuSample s;
    if (pid <= 0) return s;
    s.atNs = nowNs();
    s.total = ticksOf("/proc/" + std::to_string(pid) + "/stat");
    if (s.total < 0) return s;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const int64_t v = ticksOf(t.path().string() + "/stat");
        // A thread that ended since the listing reads as -1 and is left out.
        if (v >= 0) s.threads[std::stoi(t.path().filename().string())] = v;
    }
    s.valid = true;
    return s;
}

std::string cpuBetween(const CpuSample& a, const CpuSample& b) {
    if (!a.valid || !b.valid || b.atNs <= a.atNs) return {};
    const double hz = double(sysconf(_SC_CLK_TCK));
    const double seconds = double(b.atNs - a.atNs) / 1e9;
    // Ticks to cores: 250 ticks at 100 per second over 5 seconds are 0.50.
    auto share = [&](int64_t ticks) { return double(ticks) / hz / seconds; };
    std::vector<double> busy;
    for (const auto& [tid, v] : b.threads) {
        // A thread missing from the first sample started later, so its whole time counts. One that
        // ended in between shows only in the total.
        auto it = a.threads.find(tid);
        const double s = share(v - (it == a.threads.end() ? 0 : it->second));
        if (s >= 0.01) busy.push_back(s);
    }
    std::sort(busy.rbegin(), busy.rend());
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    out << "CPU " << share(b.total - a.total) << " cores";
    if (!busy.empty()) {
        out << " (threads";
        for (size_t i = 0; i < busy.size() && i < 6; ++i) out << " " << int(busy[i] * 100 + 0.5) << "%";
        // Six threads are listed, busiest first; nine busy ones end in "+3".
        if (busy.size() > 6) out << " +" << busy.size() - 6;
        out << ")";
    }
    return out.str();
}

std::string cpuTotal(const CpuSample& a, const CpuSample& b) {
    if (!a.valid || !b.valid || b.atNs <= a.atNs) return {};
    char out[32];
    std::snprintf(out, sizeof out, "CPU %.2f cores", double(b.total - a.total) / double(sysconf(_SC_CLK_TCK)) / (double(b.atNs - a.atNs) / 1e9));
    return out;
}

int64_t residentBytes(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The value is in kB: "VmRSS: 2048 kB" gives 2097152.
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

long raiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return -1;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
        // Read back so that the result is the limit in force, even if raising it failed.
        getrlimit(RLIMIT_NOFILE, &r);
    }
    return long(r.rlim_cur);
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores this thread may run on, which can be fewer than the machine has.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace qv::load
