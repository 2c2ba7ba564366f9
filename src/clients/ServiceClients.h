#pragma once

namespace qv {

// The desktop game's game-service and analytics clients: the embedded service on the data folder's
// database (unless a client was chosen already) and the analytics file "analytics.jsonl" there.
void installServiceClients();

}  // namespace qv
