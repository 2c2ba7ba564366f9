#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/meta/StoreCatalog.h"
#include "platform/PurchaseClient.h"

namespace qv {

// A purchase client with no store account behind it: the products and prices come from the store
// catalogue, and each purchase asks the player to confirm on a card that says no money is charged.
// "ConfirmPurchase" completes the purchase; "CancelPurchase" (or the back key) reports it cancelled.
class SandboxPurchases : public PurchaseClient {
public:
    explicit SandboxPurchases(StoreCatalog catalog = StoreCatalog::get());
    ~SandboxPurchases() override;

    // Whether the client can start at all; tests turn it off to see the set-up failure.
    bool available = true;

    void initialize(StoreListener* listener, const Configuration& config) override;

    // The product ids of purchases completed in this run, oldest first.
    const std::vector<std::string>& completed() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qv
