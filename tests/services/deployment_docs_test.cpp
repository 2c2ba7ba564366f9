// The SQL of docs/deployment.md, run through psql against a real PostgreSQL as an operator types it, and a
// node's schema made by the role it creates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <fstream>
#include <regex>
#include <sstream>

#include "services/MetricsText.h"
#include "services/ServiceTestDir.h"
#include "services/cluster/Postgres.h"
#include "support/RealServers.h"
#include "support/StoreEngines.h"
#include "support/Subprocess.h"

namespace qv::services {
namespace {

const char* const kPage = QORVEX_TEST_DATA "/../../docs/deployment.md";

// The fenced block of the page whose first line starts with `first`, fences left out.
std::string blockOf(const std::string& path, const std::string& first) {
    std::ifstream in(path);
    std::string out;
    bool fence = false, on = false;
    for (std::string line; std::getline(in, line);) {
        const bool marker = line.find_first_not_of(' ') != std::string::npos && line.compare(line.find_first_not_of(' '), 3, "```") == 0;
        if (marker) {
            if (on) break;
            fence = true;
            continue;
        }
        if (fence) {
            fence = false;
            on = line.rfind(first, 0) == 0;
        }
        if (on) out += line + "\n";
    }
    return out;
}

std::string replaced(std::string s, const std::vector<std::pair<std::string, std::string>>& swaps) {
    for (const auto& [from, to] : swaps)
        for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// The statements of every ```sql block of the page, in order.
std::vector<std::string> sqlOfPage(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> statements;
    bool inSql = false;
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            inSql = !inSql && line == "```sql";
            continue;
        }
        if (!inSql) continue;
        current += line + "\n";
        if (line.find(';') != std::string::npos) {
            statements.push_back(current);
            current.clear();
        }
    }
    return statements;
}

// The page's role and database under a name of this test's own (the shared server has a role qorvex).
std::string renamed(const std::string& sql, const std::string& name) {
    return std::regex_replace(sql, std::regex("\\bqorvex\\b"), name);
}

TEST(DeploymentDocs, TheDatabaseSqlMakesARoleWhoseNodeMigratesTheSchema) {
    std::string why;
    qvtest::PostgresServer* pg = qvtest::sharedPostgres(why);
    ASSERT_TRUE(pg) << why;
    const auto statements = sqlOfPage(kPage);
    ASSERT_EQ(statements.size(), 2u) << "the page's SQL changed: update this test with it";
    // Each statement once as written, and once without the database's owner: PostgreSQL 15 then refuses a
    // role that does not own the database its tables in `public`, as the page warns.
    struct Case {
        const char* what;
        bool owner;
        bool migrates;
    } cases[] = {{"as the page writes it", true, true}, {"without OWNER", false, false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "doc" + std::to_string(::getpid()) + "_" + std::to_string(n++);
        for (std::string s : statements) {
            s = renamed(s, name);
            if (!c.owner) s = std::regex_replace(s, std::regex(" OWNER \\w+"), "");
            std::string out;
            ASSERT_TRUE(pg->psql(s, &out)) << c.what << ": " << s << out;
        }
        std::string error;
        auto db = postgres::connect("postgresql://" + name + "@127.0.0.1:" + std::to_string(pg->port()) + "/" + name, error);
        ASSERT_TRUE(db) << c.what << ": " << error;
        EXPECT_EQ(postgres::migrate(*db, error), c.migrates) << c.what << ": " << error;
        if (!c.migrates) {
            EXPECT_NE(error.find("permission denied for schema public"), std::string::npos) << error;
        }
    }
}

#ifdef QORVEX_SERVICES_BIN
// The page's node, as its command line and as its configuration lines, joins a NATS server that runs the
// page's `authorization` block, signed in with the page's bus.creds, and is ready. The page's hosts become
// the test's servers, its ports free ones; the configuration's `sslmode=verify-full` goes (the test's
// PostgreSQL speaks no TLS).
TEST(DeploymentDocs, ThePagesNodeJoinsABusRunningThePagesAuthorizationWithThePagesCredentials) {
    std::string why;
    const std::string authorization = blockOf(kPage, "  authorization {");
    ASSERT_FALSE(authorization.empty());
    auto nats = qvtest::NatsServer::start(why, nullptr, authorization);
    if (!nats) GTEST_SKIP() << "SKIPPED: " << why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    qvtest::ServiceTestDir dir;
    const std::string creds = blockOf(kPage, "  user=n1");
    ASSERT_FALSE(creds.empty());
    std::ofstream(dir.file("bus.creds")) << creds;
    const std::vector<std::pair<std::string, std::string>> swaps = {
        {"postgresql://qorvex@db.internal:5432/qorvex?sslmode=verify-full", store},
        {"postgresql://qorvex@db.internal:5432/qorvex", store},
        {"nats://bus.internal:4222", nats->url()},
        {"postgresql://qorvex@db:5432/qorvex", store},  // docs/services.md's
        {"nats://bus:4222", nats->url()},
        {"/etc/qorvex/bus.creds", dir.file("bus.creds")},
        {"--port 49172", "--port 0"},
        {"--metrics-port 9100", "--metrics-port 0"},
        {"\\\n", " "},
    };
    std::string line = replaced(blockOf(kPage, "qorvex-services --bind"), swaps);
    ASSERT_EQ(line.rfind("qorvex-services ", 0), 0u) << line;
    // The arguments of a command line of a page, up to a comment.
    const auto argsOf = [](const std::string& l) {
        std::vector<std::string> args;
        std::istringstream words(l.substr(std::string("qorvex-services").size()));
        for (std::string w; words >> w && w != "#";) args.push_back(w);
        return args;
    };
    const std::vector<std::string> commandLine = argsOf(line);
    // docs/services.md's node of several, which signs in to no bus user: the bus credentials added.
    std::string servicesLine;
    {
        std::istringstream in(blockOf(QORVEX_TEST_DATA "/../../docs/services.md", "qorvex-services --data-dir"));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("qorvex-services --store", 0) == 0) servicesLine = replaced(l, swaps);
    }
    ASSERT_FALSE(servicesLine.empty());
    std::vector<std::string> servicesArgs = argsOf(servicesLine);
    servicesArgs.insert(servicesArgs.end(), {"--port", "0", "--metrics-port", "0", "--bus-creds", dir.file("bus.creds")});
    const std::string config = replaced(blockOf(kPage, "bind = 0.0.0.0"), swaps);
    ASSERT_NE(config.find("node-id = n1"), std::string::npos) << config;
    std::ofstream(dir.file("services.conf")) << config << "port = 0\nmetrics-port = 0\n";

    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {{"the command line", commandLine},
                 {"the configuration", {"--config", dir.file("services.conf")}},
                 {"services.md's node of several", servicesArgs}};
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORVEX_SERVICES_BIN, "--data-dir", dir.path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        qvtest::Subprocess node(argv);
        std::string out;
        uint16_t metrics = 0;
        for (std::string l; out.find("listening on") == std::string::npos && !(l = node.readLine(30000)).empty();) {
            out += l + "\n";
            if (l.find("metrics on ") != std::string::npos) metrics = uint16_t(std::atoi(l.substr(l.rfind(':') + 1).c_str()));
        }
        ASSERT_NE(out.find("listening on"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(qvtest::httpGet(metrics, "/readyz").substr(0, 12), "HTTP/1.1 200") << c.what;
        ::kill(node.pid(), SIGTERM);
        EXPECT_EQ(node.wait(), 0) << c.what;
    }
}
#endif

#ifdef QORVEX_SUPPORT_BIN
// The page's support server line, on the test's PostgreSQL, serves; its --list reads the same store.
TEST(DeploymentDocs, ThePagesSupportLineServesFromPostgresAndItsListReadsIt) {
    std::string why;
    const std::string store = qvtest::freshPostgresDatabase(why);
    if (store.empty()) GTEST_SKIP() << "SKIPPED: " << why;
    std::ifstream in(kPage);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("`qorvex-support (--bind [^`]*)`"))) << "the page names no support line";
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORVEX_SUPPORT_BIN};
    std::istringstream words(replaced(m[1].str(), {{"postgresql://qorvex@db.internal:5432/qorvex", store}}));
    for (std::string w; words >> w;) args.push_back(w);
    qvtest::ServiceTestDir dir;
    args.insert(args.end(), {"--port", "0", "--data-dir", dir.path()});
    {
        qvtest::Subprocess server(args);
        std::string out;
        for (std::string l; out.find("listening on") == std::string::npos && !(l = server.readLine(30000)).empty();) out += l + "\n";
        EXPECT_NE(out.find("listening on"), std::string::npos) << out;
        ::kill(server.pid(), SIGTERM);
        server.wait();
    }
    ASSERT_NE(page.find("`qorvex-support --list --store …`"), std::string::npos);
    qvtest::Subprocess list({QORVEX_SUPPORT_BIN, "--list", "--store", store});
    EXPECT_EQ(list.readLine(30000), "");  // no mail yet
    EXPECT_EQ(list.wait(), 0);
}
#endif

}  // namespace
}  // namespace qv::services
