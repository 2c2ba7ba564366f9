#pragma once
#include <string>
#include <vector>

namespace qv {

// Plain diagnostic lines. Kept in a ring for automation, optionally echoed to stderr, and
// appended to qorvex.log in the data folder once that is known. Safe to call from any thread.
class Debug {
public:
    static void log(const std::string& line);
    static void logWarning(const std::string& line);
    static void setEcho(bool toStderr);
    static void setLogFile(const std::string& path);
    // Lines logged since the previous call (oldest first); the ring keeps the last 2000.
    static std::vector<std::string> takeNew();
    // Every line still in the ring, for tests.
    static std::vector<std::string> recent();
    static void clear();
};

}  // namespace qv
