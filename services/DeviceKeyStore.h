#pragma once
#include <string>
#include <string_view>

#include "services/AccountStore.h"

namespace qv::services {

// The keys that let a device sign in to its account on the server. A key is handed out once, when the
// account is made; only its SHA-256 is stored, so a copy of the database signs nobody in. Keys are long
// and random, so a plain hash is enough.
class DeviceKeyStore {
public:
    static constexpr size_t kKeyBytes = 32;

    DeviceKeyStore(Database& db, AccountStore& accounts) : db_(db), accounts_(accounts) {}

    // A new key for the account, replacing any earlier one.
    Result<std::string> issue(std::string_view accountId);
    // Whether `key` is the account's key. NotFound for an unknown account, a wrong or malformed key.
    Status check(std::string_view accountId, std::string_view key);

private:
    Database& db_;
    AccountStore& accounts_;
};

}  // namespace qv::services
