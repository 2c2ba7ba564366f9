#include "engine/Debug.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>

namespace qv {

namespace {
// Network threads log too (a lost connection), so every use of the state holds the lock.
struct LogState {
    std::mutex lock;
    std::deque<std::string> ring;
    size_t unread = 0;  // how many of the newest ring lines takeNew has not returned yet
    bool echo = false;
    std::ofstream file;
};
LogState& st() {
    static LogState s;
    return s;
}
constexpr size_t kRing = 2000;

void write(const std::string& line) {
    auto& s = st();
    std::lock_guard<std::mutex> g(s.lock);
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
    std::lock_guard<std::mutex> g(st().lock);
    st().echo = toStderr;
}

void Debug::setLogFile(const std::string& path) {
    auto& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.file.is_open()) s.file.close();
    if (path.empty()) return;
    s.file.open(path, std::ios::out | std::ios::trunc);
}

std::vector<std::string> Debug::takeNew() {
    auto& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<std::string> out(s.ring.end() - static_cast<long>(std::min(s.unread, s.ring.size())), s.ring.end());
    s.unread = 0;
    return out;
}

std::vector<std::string> Debug::recent() {
    auto& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    return {s.ring.begin(), s.ring.end()};
}

void Debug::clear() {
    auto& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    s.ring.clear();
    s.unread = 0;
}

}  // namespace qv
