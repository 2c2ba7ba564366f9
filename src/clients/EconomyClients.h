#pragma once

namespace qv {

// The desktop game's advertising, purchase and consent clients: the simulated adverts, the sandbox
// store and the consent dialog. Leaves a client already chosen in place.
void installEconomyClients();

}  // namespace qv
