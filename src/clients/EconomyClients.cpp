/*
 * Gives the game its adverts, store and consent dialog. Slots are tested separately, so a client
 * set earlier stays and a second call changes nothing.
 */
#include "clients/EconomyClients.h"

#include <memory>

#include "clients/ConsentDialog.h"
#include "clients/SandboxPurchases.h"
#include "clients/SimulatedAds.h"

namespace qv {

void installEconomyClients() {
    if (!AdsClient::instance()) AdsClient::setInstance(std::make_shared<SimulatedAds>());
    if (!PurchaseClient::instance()) PurchaseClient::setInstance(std::make_shared<SandboxPurchases>());
    if (!ConsentKit::instance()) ConsentKit::setInstance(std::make_shared<ConsentDialog>());
}

}  // namespace qv
