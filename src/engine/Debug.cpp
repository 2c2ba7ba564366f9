#include "engine/Debug.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>

namespace qv {

namespace {
struct LogState {
    std::deque<std::string> ring;
    size_t unread = 0;  // how many of the newest ring lines takeNew has not returned yet
    bool echo = false;
    std::ofstream file;
};
LogState& st() {
    static LogState s;
    return s;
}
// The game logs from its main loop, but the network client and the servers log from threads of their own.
std::mutex& lock() {
    static std::mutex m;
    return m;
}
constexpr size_t kRing = 2000;

void write(const std::string& line) {
    std::lock_guard guard(lock());
    auto& s = st();
    s.ring.push_back(line);
    if (s.unread < kRing) ++s.unread;
    if (s.ring.size() > kRing) s.ring.pop_front();
    if (s.echo) std::cerr << line << '\n';
    if (s.file.is_open()) s.file << line << '\n' << std::flush;
}
}  // namespace

void Debug::log(const std::string& line) { write(line); }
void Debug::logWarning(const std::string& line) { write(line); }
void Debug::setEcho(bool toStderr) {
    std::lock_guard guard(lock());
    st().echo = toStderr;
}

void Debug::setLogFile(const std::string& path) {
    std::lock_guard guard(lock());
    auto& s = st();
    if (s.file.is_open()) s.file.close();
    if (path.empty()) return;
    s.file.open(path, std::ios::out | std::ios::trunc);
}

std::vector<std::string> Debug::takeNew() {
    std::lock_guard guard(lock());
    auto& s = st();
    std::vector<std::string> out(s.ring.end() - static_cast<long>(std::min(s.unread, s.ring.size())), s.ring.end());
    s.unread = 0;
    return out;
}

std::vector<std::string> Debug::recent() {
    std::lock_guard guard(lock());
    return {st().ring.begin(), st().ring.end()};
}

void Debug::clear() {
    std::lock_guard guard(lock());
    st().ring.clear();
    st().unread = 0;
}

}  // namespace qv
