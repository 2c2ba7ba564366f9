/*
 * Keeps shared ownership of the active advertising client; instance() lends a raw pointer, null
 * until one is set.
 */
#include "platform/AdsClient.h"

namespace qv {

namespace {
std::shared_ptr<AdsClient>& active() {
    static std::shared_ptr<AdsClient> c;
    return c;
}
}  // namespace

AdsClient* AdsClient::instance() { return active().get(); }

void AdsClient::setInstance(std::shared_ptr<AdsClient> client) { active() = std::move(client); }

}  // namespace qv
