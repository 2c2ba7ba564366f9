#include "support/RealServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace qvtest {

namespace {

// The user the servers run as: ourselves, or `postgres` when we are root (the server refuses root).
struct RunAs {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

RunAs runAs() {
    RunAs r;
    if (geteuid() != 0) return r;
    if (passwd* pw = getpwnam("postgres")) {
        r.change = true;
        r.uid = pw->pw_uid;
        r.gid = pw->pw_gid;
    }
    return r;
}

// Starts argv with stdout and stderr appended to `log`; returns the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, const RunAs& as) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // The test process may hold many descriptors; the server needs none of them.
        for (int i = 3; i < 1024; ++i) close(i);
        if (as.change && (setgid(as.gid) != 0 || setuid(as.uid) != 0)) _exit(126);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int runToEnd(const std::vector<std::string>& argv, const std::string& log, const RunAs& as) {
    pid_t pid = spawn(argv, log, as);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopChild(pid_t& pid, int sig) {
    if (pid <= 0) return;
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The newest PostgreSQL server programs Debian installed (they live outside PATH).
std::string postgresBinDir() {
    const fs::path root = "/usr/lib/postgresql";
    std::error_code ec;
    std::string best;
    int bestVersion = -1;
    for (auto& e : fs::directory_iterator(root, ec)) {
        const std::string name = e.path().filename().string();
        int v = std::atoi(name.c_str());
        if (v > bestVersion && fs::exists(e.path() / "bin" / "postgres")) {
            bestVersion = v;
            best = (e.path() / "bin").string();
        }
    }
    return best;
}

}  // namespace

uint16_t freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool waitForPort(uint16_t port, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// --- PostgreSQL ---

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& whyNot) {
    std::unique_ptr<PostgresServer> s(new PostgresServer());
    s->bin_ = postgresBinDir();
    if (s->bin_.empty()) {
        whyNot = "PostgreSQL server programs not found under /usr/lib/postgresql (Debian package postgresql)";
        return nullptr;
    }
    if (geteuid() == 0 && !runAs().change) {
        whyNot = "running as root and there is no postgres user to run the server as";
        return nullptr;
    }
    if (!(s->folder_ = TempDir::make("pg", whyNot))) return nullptr;
    s->dir_ = s->folder_->path();
    const RunAs as = runAs();
    if (as.change && chown(s->dir_.c_str(), as.uid, as.gid) != 0) {
        whyNot = "cannot hand the temporary folder to the postgres user";
        return nullptr;
    }
    const std::string log = s->dir_ + "/server.log";
    const std::string data = s->dir_ + "/data";
    int rc = runToEnd({s->bin_ + "/initdb", "-D", data, "-U", "qorvex", "--auth=trust", "-E", "UTF8", "--no-sync"}, log, as);
    if (rc != 0) {
        whyNot = "initdb failed: " + readFile(log);
        return nullptr;
    }
    s->port_ = freeLoopbackPort();
    if (!s->launch()) {
        whyNot = "postgres did not start: " + readFile(log);
        return nullptr;
    }
    if (!s->psql("CREATE DATABASE qorvex")) {
        whyNot = "cannot create the test database: " + readFile(log);
        return nullptr;
    }
    return s;
}

bool PostgresServer::launch() {
    const std::string data = dir_ + "/data";
    // Tests need no crash safety of the cluster itself; fsync off keeps them quick.
    pid_ = spawn({bin_ + "/postgres", "-D", data, "-p", std::to_string(port_), "-k", dir_, "-c", "listen_addresses=127.0.0.1",
                  "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "max_connections=200"},
                 dir_ + "/server.log", runAs());
    if (pid_ < 0 || !waitForPort(port_, 15000)) return false;
    // Accepting TCP comes a little before accepting sessions.
    for (int i = 0; i < 100; ++i) {
        if (runToEnd({bin_ + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", std::to_string(port_)}, "/dev/null", RunAs{}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

PostgresServer::~PostgresServer() {
    stopChild(pid_, SIGINT);
}

std::string PostgresServer::url() const { return "postgresql://qorvex@127.0.0.1:" + std::to_string(port_) + "/qorvex"; }

bool PostgresServer::psql(const std::string& sql, std::string* output) const {
    const std::string out = dir_ + "/psql.out";
    std::error_code ec;
    fs::remove(out, ec);
    // psql lives in PATH (postgresql-client); the server folder has it too.
    std::string psqlBin = bin_ + "/psql";
    if (!fs::exists(psqlBin)) psqlBin = "/usr/bin/psql";
    int rc = runToEnd({psqlBin, "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "qorvex", "-d", "postgres", "-v",
                       "ON_ERROR_STOP=1", "-tAc", sql},
                      out, RunAs{});
    if (output) *output = readFile(out);
    return rc == 0;
}

void PostgresServer::stop() { stopChild(pid_, SIGINT); }

bool PostgresServer::restart() {
    stop();
    return launch();
}

// --- NATS ---

std::unique_ptr<NatsServer> NatsServer::start(std::string& whyNot, const Tls* tls, const std::string& config) {
    std::unique_ptr<NatsServer> s(new NatsServer());
    if (tls) s->tls_ = *tls;
    if (!config.empty()) {
        if (!(s->folder_ = TempDir::make("nats", whyNot))) return nullptr;
        s->configDir_ = s->folder_->path();
        std::ofstream(s->configDir_ + "/nats.conf") << config << "\n";
    }
    for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
        if (fs::exists(p)) s->bin_ = p;
    if (s->bin_.empty()) {
        whyNot = "nats-server not found (Debian package nats-server)";
        return nullptr;
    }
    s->port_ = freeLoopbackPort();
    if (!s->launch()) {
        whyNot = "nats-server did not start on port " + std::to_string(s->port_);
        return nullptr;
    }
    return s;
}

bool NatsServer::launch() {
    std::vector<std::string> argv = {bin_, "-a", "127.0.0.1", "-p", std::to_string(port_)};
    if (tls_) argv.insert(argv.end(), {"--tls", "--tlscert", tls_->certFile, "--tlskey", tls_->keyFile});
    if (!configDir_.empty()) argv.insert(argv.end(), {"-c", configDir_ + "/nats.conf"});
    pid_ = spawn(argv, "/dev/null", RunAs{});
    return pid_ > 0 && waitForPort(port_, 10000);
}

NatsServer::~NatsServer() {
    stopChild(pid_, SIGTERM);
}

std::string NatsServer::url() const { return (tls_ ? "tls://127.0.0.1:" : "nats://127.0.0.1:") + std::to_string(port_); }

void NatsServer::stop() { stopChild(pid_, SIGTERM); }

bool NatsServer::restart() {
    stop();
    return launch();
}

}  // namespace qvtest
