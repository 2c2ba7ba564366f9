#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "services/AccountStore.h"
#include "services/ServiceLimits.h"

namespace qv::services {

// Which copy of a saved game, and when it was made. Every committed or chosen copy gets a new copyId;
// `version` counts the commits of the saved game (0: new and empty).
struct SaveMeta {
    std::string name;
    int64_t copyId = 0;
    int64_t version = 0;
    int64_t modifiedMs = 0;
    size_t size = 0;
};

struct SaveCopy {
    SaveMeta meta;
    Bytes data;
};

// What opening a saved game gives: the stored copy, and while a conflict is recorded the copy that could
// not be committed over it.
struct OpenedSave {
    SaveCopy original;
    std::optional<SaveCopy> unmerged;
    bool conflict() const { return unmerged.has_value(); }
};

// Saved games per account and name, with a version counter. A commit must name the version it was based
// on; one based on an older version than the stored one is kept aside as a conflict instead of
// overwriting, and the game chooses between the two copies later.
class SaveStore {
public:
    static constexpr size_t kMaxBytes = 1 << 20;

    SaveStore(Database& db, AccountStore& accounts, Clock clock, const ServiceLimits& limits)
        : db_(db), accounts_(accounts), clock_(std::move(clock)), limits_(limits) {}

    // The saved game, created empty at version 0 when new. QuotaExceeded when it is new and the account
    // has limits.saveSlots games already.
    Result<OpenedSave> open(std::string_view accountId, std::string_view name);
    // Writes `data` as the next version when `basedOnVersion` is the stored one and no conflict waits.
    // Otherwise the data are kept as the unmerged copy (replacing an earlier one) and the result is
    // Conflict with that copy's metadata. NotFound before the first open; TooLarge over 1 MiB;
    // QuotaExceeded when the account's saved games would hold more than limits.saveBytes.
    Result<SaveMeta> commit(std::string_view accountId, std::string_view name, int64_t basedOnVersion, const Bytes& data);
    // Keeps the copy `chosenCopyId` (the original or the unmerged one) as a new version and clears the
    // conflict. NotFound when there is no conflict or the id is neither copy.
    Result<SaveMeta> resolve(std::string_view accountId, std::string_view name, int64_t chosenCopyId);

private:
    int64_t newCopyId();
    Database& db_;
    AccountStore& accounts_;
    Clock clock_;
    const ServiceLimits& limits_;
};

}  // namespace qv::services
