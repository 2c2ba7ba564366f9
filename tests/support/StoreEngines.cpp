/*
 * Lets the same test cases run on SQLite and PostgreSQL by hiding how each is opened. PostgreSQL
 * tests share one server per process and stay apart by taking a new database each, whose URL is
 * then passed as where to openCore or openStorage.
 */
#include "support/StoreEngines.h"

#include <unistd.h>

#include <atomic>

#include "services/cluster/Postgres.h"

namespace qvtest {

using namespace qv::services;

std::string engineName(StoreEngine e) { return e == StoreEngine::SQLite ? "SQLite" : "PostgreSQL"; }

PostgresServer* sharedPostgres(std::string& whyNot) {
    // Both statics are set once, so a failed start is not tried again; later callers get the same
    // stored reason.
    static std::string why;
    static std::unique_ptr<PostgresServer> server = PostgresServer::start(why);
    if (!server) whyNot = why;
    return server.get();
}

std::string freshPostgresDatabase(std::string& whyNot) {
    PostgresServer* pg = sharedPostgres(whyNot);
    if (!pg) return {};
    static std::atomic<int> n{0};
    // Process 1234 gets t1234_0, then t1234_1, and so on.
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    if (!pg->psql("CREATE DATABASE " + name)) {
        whyNot = "cannot create database " + name;
        return {};
    }
    return "postgresql://qorvex@127.0.0.1:" + std::to_string(pg->port()) + "/" + name;
}

std::unique_ptr<ServiceCore> openCore(StoreEngine e, const std::string& where, std::string& error,
                                      ServiceCore::Options options) {
    if (e == StoreEngine::SQLite) return ServiceCore::open(where, error, std::move(options));
    auto db = postgres::connect(where, error);
    // The schema is brought up to date before a core is put over the connection.
    if (!db || !postgres::migrate(*db, error)) return nullptr;
    return ServiceCore::over(std::move(db), std::move(options));
}

std::unique_ptr<StorageThreads> openStorage(StoreEngine e, const std::string& where, std::string& error,
                                            ServiceCore::Options options, StorageThreads::Config config) {
    if (e == StoreEngine::SQLite) return StorageThreads::open(where, error, std::move(options), config);
    return postgres::openStorage(where, error, std::move(options), config);
}

}  // namespace qvtest
