#include "platform/PurchaseClient.h"

namespace qv {

namespace {
std::shared_ptr<PurchaseClient>& active() {
    static std::shared_ptr<PurchaseClient> c;
    return c;
}
}  // namespace

PurchaseClient* PurchaseClient::instance() { return active().get(); }
void PurchaseClient::setInstance(std::shared_ptr<PurchaseClient> client) { active() = std::move(client); }

const char* toString(InitializationFailureReason r) {
    switch (r) {
        case InitializationFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
        case InitializationFailureReason::NoProductsAvailable: return "NoProductsAvailable";
        case InitializationFailureReason::AppNotKnown: return "AppNotKnown";
    }
    return "?";
}

const char* toString(PurchaseFailureReason r) {
    switch (r) {
        case PurchaseFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
        case PurchaseFailureReason::ExistingPurchasePending: return "ExistingPurchasePending";
        case PurchaseFailureReason::ProductUnavailable: return "ProductUnavailable";
        case PurchaseFailureReason::SignatureInvalid: return "SignatureInvalid";
        case PurchaseFailureReason::UserCancelled: return "UserCancelled";
        case PurchaseFailureReason::PaymentDeclined: return "PaymentDeclined";
        case PurchaseFailureReason::DuplicateTransaction: return "DuplicateTransaction";
        case PurchaseFailureReason::Unknown: return "Unknown";
    }
    return "?";
}

}  // namespace qv
