#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/ServiceStatus.h"

namespace qv::services {

class Database;

// Remote settings: integers by key, tuned on the service side ("normal" 18 and "hard" 5 to begin with).
//
// The operators' banned player names live in the same table, under keys of their own ("ban:" and the
// name as compared: trimmed, ASCII letters in lower case), valued with when the ban was made. They are
// no remote setting: get() and list() leave them out, and set() refuses such a key.
class SettingsStore {
public:
    static constexpr std::string_view kBanPrefix = "ban:";

    explicit SettingsStore(Database& db) : db_(db) {}
    // NotFound when the key is unknown.
    Result<int64_t> get(std::string_view key);
    Status set(std::string_view key, int64_t value);
    // Every remote setting, by key.
    Result<std::vector<std::pair<std::string, int64_t>>> list();

    // The form a name is compared in for bans; none for what is no player name.
    static std::optional<std::string> banForm(std::string_view name);
    Status ban(std::string_view name, int64_t atMs);
    // NotFound when the name was not banned.
    Status unban(std::string_view name);
    Result<bool> banned(std::string_view name);
    Result<std::vector<std::string>> bans();

private:
    Database& db_;
};

}  // namespace qv::services
