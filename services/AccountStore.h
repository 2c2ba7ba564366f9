#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "services/AvatarPainter.h"
#include "services/ServiceClock.h"
#include "services/ServiceStatus.h"

namespace qv::services {

class Database;

// A player known to the service. `id` is the public identifier (random hex); e-mail is
// "<id>@local.qorvex" when the player gave none.
struct Account {
    std::string id;
    std::string name;
    std::string email;
    int64_t createdMs = 0;
};

// Accounts and their pictures.
class AccountStore {
public:
    static constexpr const char* kLocalMailDomain = "local.qorvex";

    AccountStore(Database& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

    // A new account with its generated picture. Invalid for a bad name or a malformed address.
    Result<Account> create(std::string_view name, std::string_view email = {});
    Result<Account> find(std::string_view id);
    // The first account made in this database (the embedded service's local player).
    Result<Account> oldest();
    Result<Avatar> avatar(std::string_view id);

    // The internal row key of a public id, for the other stores.
    std::optional<int64_t> rowId(std::string_view id);
    // Inside a write transaction: makes the account's other writes wait for this one to end, so a step
    // that reads and then writes sees what it writes over. False on a database error.
    bool lockForWrite(int64_t row);
    // rowId and lockForWrite in one step (one statement on PostgreSQL). None when there is no such
    // account, or on a database error (`failed`).
    std::optional<int64_t> lockedRowId(std::string_view id, bool& failed);

private:
    Database& db_;
    Clock clock_;
};

}  // namespace qv::services
