#pragma once
#include <string>

namespace qv::services {

class Database;

// The tables of the service, one description for both engines: numbered migrations, written once, with
// the few words the engines spell differently as tokens (Schema.cpp). The schema_version table holds the
// number of the last one applied; each migration runs in its own transaction, so a crash leaves a whole
// version. The engines number their versions apart (PostgreSQL's first took in SQLite's first three).
//
// A build runs on its own version and on the next one (the next build's, during a rolling upgrade or
// after a rollback onto it): every migration only adds what the version before can ignore, and what is
// to go is dropped one version after nothing reads it any more (docs/deployment.md, Upgrades).
class Schema {
public:
    enum class Dialect { SQLite, PostgreSQL };

    // Brings the database up to this build's version; a database one version newer is left as it is.
    // Fails, saying why, on one newer still. PostgreSQL's nodes that start at once take turns (an
    // advisory lock).
    static bool migrate(Database& db, Dialect dialect, std::string& error);
    static int latestVersion(Dialect dialect);
    // Whether this build runs on a schema of `version`: its own or older (migrated first), or one newer.
    static bool readable(Dialect dialect, int version);
    // The version recorded (0: none yet; -1: no schema table, or unreadable).
    static int currentVersion(Database& db);
    // The SQL of migration `version` in the dialect's words.
    static std::string migration(Dialect dialect, int version);
};

}  // namespace qv::services
