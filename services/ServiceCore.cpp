#include "services/ServiceCore.h"

#include <fstream>
#include <iterator>

#include "engine/Debug.h"
#include "services/Database.h"
#include "services/Schema.h"

namespace qv::services {

namespace {

constexpr std::streamsize kMaxContentBytes = 1 << 20;

bool readSmallFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(static_cast<size_t>(kMaxContentBytes) + 1, '\0');
    in.read(out.data(), kMaxContentBytes + 1);
    const std::streamsize n = in.gcount();
    if (n > kMaxContentBytes) return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace

ServiceCore::ServiceCore(std::unique_ptr<Database> db, Options options)
    : db_(std::move(db)),
      options_(std::move(options)),
      accounts_(*db_, options_.clock),
      sessions_(*db_, accounts_, options_.clock, options_.limits),
      saves_(*db_, accounts_, options_.clock, options_.limits),
      achievements_(*db_, accounts_, options_.clock),
      leaderboards_(*db_, accounts_, options_.clock),
      settings_(*db_),
      matches_(*db_),
      ratings_(*db_, accounts_, options_.clock),
      deviceKeys_(*db_, accounts_),
      buckets_(*db_, options_.clock) {}

ServiceCore::~ServiceCore() = default;

std::unique_ptr<ServiceCore> ServiceCore::open(const std::string& path, std::string& error, Options options) {
    auto db = Database::open(path, error);
    if (!db) return nullptr;
    if (!Schema::migrate(*db, Schema::Dialect::SQLite, error)) return nullptr;
    if (!options.clock) options.clock = systemClock();
    return std::unique_ptr<ServiceCore>(new ServiceCore(std::move(db), std::move(options)));
}

std::unique_ptr<ServiceCore> ServiceCore::openShared(const std::string& path, std::string& error, Options options) {
    auto db = Database::open(path, error, false);
    if (!db) return nullptr;
    // open() has migrated the file, or found it one version newer (the next build's).
    if (const int v = Schema::currentVersion(*db);
        v < Schema::latestVersion(Schema::Dialect::SQLite) || !Schema::readable(Schema::Dialect::SQLite, v)) {
        error = path + ": the schema is not one this build reads (" + std::to_string(v) + ")";
        return nullptr;
    }
    if (!options.clock) options.clock = systemClock();
    return std::unique_ptr<ServiceCore>(new ServiceCore(std::move(db), std::move(options)));
}

std::unique_ptr<ServiceCore> ServiceCore::over(std::unique_ptr<Database> db, Options options) {
    if (!db) return nullptr;
    if (!options.clock) options.clock = systemClock();
    return std::unique_ptr<ServiceCore>(new ServiceCore(std::move(db), std::move(options)));
}

std::unique_ptr<ServiceCore> ServiceCore::open(const std::string& path, std::string& error) {
    return open(path, error, Options{});
}

bool ServiceCore::loadContent(const std::string& dir, std::string& error) {
    // A full disk takes no writes: the definitions stored at the last start serve.
    if (db_->writesRefused()) {
        Debug::logWarning("Services database: the disk is full; the stored achievements and leaderboards stay");
        return true;
    }
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::string text;
    if (!readSmallFile(base + "achievements.json", text)) {
        error = "cannot read " + base + "achievements.json";
        return false;
    }
    if (Status s = achievements_.loadDefinitions(text); s != Status::Ok) {
        if (s == Status::StorageError && db_->writesRefused()) return loadContent(dir, error);  // as above
        error = base + "achievements.json: " + toString(s);
        return false;
    }
    if (!readSmallFile(base + "leaderboards.json", text)) {
        error = "cannot read " + base + "leaderboards.json";
        return false;
    }
    if (Status s = leaderboards_.loadDefinitions(text); s != Status::Ok) {
        if (s == Status::StorageError && db_->writesRefused()) return loadContent(dir, error);  // as above
        error = base + "leaderboards.json: " + toString(s);
        return false;
    }
    return true;
}

}  // namespace qv::services
