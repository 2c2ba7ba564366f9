#pragma once
#include <optional>
#include <string>

namespace qv {

// The network client's account on this device: the account id and the device key that signs it in,
// kept in "<data folder>/network-account.json" (mode 0600, replaced atomically). The key is a secret:
// it is never logged.
struct NetworkAccount {
    static constexpr const char* kFileName = "network-account.json";

    std::string server;  // HOST:PORT the account belongs to
    std::string accountId;
    std::string key;

    // The stored account for `server`, or none (no file, another server's, or unreadable).
    static std::optional<NetworkAccount> load(const std::string& dataDir, const std::string& server);
    bool save(const std::string& dataDir) const;
};

}  // namespace qv
