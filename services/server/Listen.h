#pragma once
// Listening and accepting for qorvex-services: every loop listens on the shared ports and accepts its own
// connections (Loop's accepting, Listen.cpp), within the descriptors the process may have.
#include <sys/resource.h>

#include <asio.hpp>

#include <string>

#include "services/server/ServerImpl.h"

namespace qv::services::net {

// Descriptors kept back from the connection cap: the database, its journal, logs, the spare.
constexpr int kReservedDescriptors = 64;

// The soft descriptor limit raised to the hard one; the limit that holds afterwards.
rlim_t raiseDescriptorLimit();

// Every loop listens on the port (SO_REUSEPORT: the kernel spreads new connections over them), so a
// connection is accepted and served by one loop and its first request read in the same turn. A server
// already on the port is found first: the shared port must not let two servers split its players.
bool listen(ServiceServer::Impl& impl, asio::ip::tcp::endpoint ep, bool ws, std::string& error);

}  // namespace qv::services::net
