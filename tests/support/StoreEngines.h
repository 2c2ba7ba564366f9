#pragma once
#include <memory>
#include <string>

#include "services/ServiceCore.h"
#include "services/ServiceStorage.h"
#include "support/RealServers.h"

namespace qvtest {

// The two engines the stores run on, for tests that run one table of cases against both.
enum class StoreEngine { SQLite, PostgreSQL };
std::string engineName(StoreEngine e);

// A PostgreSQL server shared by the tests of this process, started on first use; null with `whyNot`.
PostgresServer* sharedPostgres(std::string& whyNot);
// A new, empty database on the shared server: its URL, or empty with `whyNot` set.
std::string freshPostgresDatabase(std::string& whyNot);

// A core over a fresh or existing database of the engine: `where` is the SQLite file or the PostgreSQL
// URL. Null with `error` set.
std::unique_ptr<qv::services::ServiceCore> openCore(StoreEngine e, const std::string& where, std::string& error,
                                                    qv::services::ServiceCore::Options options);
std::unique_ptr<qv::services::StorageThreads> openStorage(StoreEngine e, const std::string& where, std::string& error,
                                                          qv::services::ServiceCore::Options options,
                                                          qv::services::StorageThreads::Config config = {});

}  // namespace qvtest
