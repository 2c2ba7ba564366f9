#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace qv {

enum class ProductType { Consumable, NonConsumable, Subscription };
enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailureReason {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown
};
// What the listener tells the client about a completed purchase: done with it, or keep it for later.
enum class PurchaseProcessingResult { Complete, Pending };

const char* toString(InitializationFailureReason r);
const char* toString(PurchaseFailureReason r);

// One product as the platform's store knows it.
struct Product {
    std::string id;               // the game's product id
    std::string storeSpecificId;  // the store's own id of the same product
    ProductType type = ProductType::Consumable;
    std::string localizedPriceString;  // the price in the player's currency, ready to show
    double localizedPrice = 0;
    std::string isoCurrencyCode;
    bool availableToPurchase = false;
};

// The products the client knows once it is ready, and the start of a purchase.
class StoreController {
public:
    virtual ~StoreController() = default;
    virtual const std::vector<Product>& products() const = 0;
    // The product with this id (exact match), or null.
    const Product* withID(const std::string& id) const {
        for (const Product& p : products())
            if (p.id == id) return &p;
        return nullptr;
    }
    // The answer comes later, on the main loop: the listener's processPurchase or onPurchaseFailed.
    virtual void initiatePurchase(const Product& product) = 0;
};

// Platform extras. Only Apple's stores restore consumable transactions.
class ExtensionProvider {
public:
    virtual ~ExtensionProvider() = default;
    // Asks the store to deliver earlier purchases again (through processPurchase); `done` gets whether the
    // request itself went through.
    virtual void restoreTransactions(std::function<void(bool)> done) = 0;
};

// Who hears the client's answers; all of them arrive on the main loop.
class StoreListener {
public:
    virtual ~StoreListener() = default;
    virtual void onInitialized(std::shared_ptr<StoreController> controller, std::shared_ptr<ExtensionProvider> extensions) = 0;
    virtual void onInitializeFailed(InitializationFailureReason reason) = 0;
    virtual PurchaseProcessingResult processPurchase(const Product& product) = 0;
    virtual void onPurchaseFailed(const Product& product, PurchaseFailureReason reason) = 0;
};

// The platform's in-app purchase client. One implementation is active at a time.
class PurchaseClient : public ServiceSlot<PurchaseClient> {
public:
    // The products to register, in order.
    struct Configuration {
        std::vector<std::pair<std::string, ProductType>> products;
        Configuration& addProduct(const std::string& id, ProductType type) {
            products.emplace_back(id, type);
            return *this;
        }
    };

    virtual ~PurchaseClient() = default;

    // Starts the client; the listener must stay alive as long as the client may call it.
    virtual void initialize(StoreListener* listener, const Configuration& config) = 0;
};

}  // namespace qv
