#pragma once
#include <optional>
#include <string_view>

#include "services/ServiceStatus.h"

namespace qv::services {

class Database;

// Remote settings: integers by key, tuned on the service side ("normal" 18 and "hard" 5 to begin with).
class SettingsStore {
public:
    explicit SettingsStore(Database& db) : db_(db) {}
    // NotFound when the key is unknown.
    Result<int64_t> get(std::string_view key);
    Status set(std::string_view key, int64_t value);

private:
    Database& db_;
};

}  // namespace qv::services
