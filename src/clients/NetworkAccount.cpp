/*
 * Stores the device's account as one small JSON object and reads it back only when it fits the
 * server asked for. To a caller of load, nullopt means there is no usable account.
 */
#include "clients/NetworkAccount.h"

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
    // The false turns exceptions off, so broken JSON comes back as a discarded value.
    auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        Debug::logWarning(std::string("Network services: ") + kFileName + " is unreadable; a new account will be made");
        return std::nullopt;
    }
    auto str = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
    NetworkAccount a{str("server"), str("accountId"), str("key")};
    // The server text must match exactly: an account saved for "a:1,b:2" is not found under
    // "b:2,a:1".
    if (a.accountId.empty() || a.key.empty() || a.server != server) return std::nullopt;
    return a;
}

bool NetworkAccount::save(const std::string& dataDir) const {
    const std::string text = nlohmann::json{{"server", server}, {"accountId", accountId}, {"key", key}}.dump(2) + "\n";
    // Mode 0600 from the start, so the key is never readable by others, not even briefly.
    return writeFileAtomically(pathIn(dataDir), text, 0600);
}

}  // namespace qv
