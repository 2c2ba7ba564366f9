#pragma once
#include <string>

namespace qv {

// The desktop game's game-service and analytics clients: the embedded service on the data folder's
// database (unless a client was chosen already) and the analytics file "analytics.jsonl" there.
void installServiceClients();
// Makes the network client for the qorvex-services server at "HOST:PORT", or "tls://HOST:PORT" for TLS
// (its certificate checked against the system's authorities or, when given, those in `caFile`), the game
// service (before installServiceClients). False when the address is malformed.
bool installNetworkServiceClient(const std::string& address, const std::string& caFile = {});
bool isServiceAddress(const std::string& address);

}  // namespace qv
