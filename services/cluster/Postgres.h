#pragma once
#include <memory>
#include <string>

#include "services/Database.h"
#include "services/ServiceStorage.h"

namespace qv::services {

// The PostgreSQL engine of the stores (libpq), for nodes that share one database. Statements are
// prepared once per connection and SQL text; `?` parameters become `$N`; results come as text, saved
// games travel as binary parameters. A connection that breaks is opened again by itself at the next
// statement outside a transaction (at most every kRetryMs), so a node rides out a restart of the server.
// Before use outside a transaction a connection checks its link (a server that closed it, or any other
// connection's lost link, make it test with a round trip), and a transaction whose first round trip
// finds the link gone starts again on a new connection once: nothing of it reached the server.
namespace postgres {

constexpr int kRetryMs = 250;

// Connects to `url` (postgresql://USER@HOST:PORT/DBNAME; a password comes from PGPASSWORD or ~/.pgpass,
// never from the command line). Null with `error` set when the server cannot be reached.
std::unique_ptr<Database> connect(const std::string& url, std::string& error);

// Schema::migrate in PostgreSQL's words (services/Schema.h): the nodes that start at once take turns, a
// schema one version newer is used as it is, one newer still refused.
bool migrate(Database& db, std::string& error);

// Storage threads over PostgreSQL: one writer committing queued writes in one transaction, `readers`
// readers, each on a connection of its own (the node's pool).
std::unique_ptr<StorageThreads> openStorage(const std::string& url, std::string& error, ServiceCore::Options options,
                                            StorageThreads::Config config);

// `url` with any password taken out, for logs and messages.
std::string redacted(const std::string& url);

}  // namespace postgres
}  // namespace qv::services
