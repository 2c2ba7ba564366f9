#include "clients/NetworkAccount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/AtomicFile.h"
#include "engine/Debug.h"

namespace qv {

namespace {
std::string pathIn(const std::string& dataDir) { return (std::filesystem::path(dataDir) / NetworkAccount::kFileName).string(); }
}  // namespace

std::optional<NetworkAccount> NetworkAccount::load(const std::string& dataDir, const std::string& server) {
    auto bytes = readWholeFile(pathIn(dataDir), 16 * 1024);
    if (!bytes) return std::nullopt;
    auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        Debug::logWarning(std::string("Network services: ") + kFileName + " is unreadable; a new account will be made");
        return std::nullopt;
    }
    auto str = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
    NetworkAccount a{str("server"), str("accountId"), str("key")};
    if (a.accountId.empty() || a.key.empty() || a.server != server) return std::nullopt;
    return a;
}

bool NetworkAccount::save(const std::string& dataDir) const {
    const std::string path = pathIn(dataDir);
    const std::string tmp = path + ".tmp";
    const std::string text = nlohmann::json{{"server", server}, {"accountId", accountId}, {"key", key}}.dump(2) + "\n";
    // Made with mode 0600 from the start, so the key is never readable by others, not even briefly.
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace qv
