#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace qv::load {

struct EchoServerOptions {
    std::string bind = "127.0.0.1";
    uint16_t port = 0;
    int threads = 1;
    time_t lifetimeSeconds = 3600;
};

// A bare Asio server that sends every frame back; runs until SIGINT/SIGTERM or its lifetime ends.
int runEchoServer(const EchoServerOptions& o);

}  // namespace qv::load
