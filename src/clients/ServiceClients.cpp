#include "clients/ServiceClients.h"

#include <memory>

#include "clients/EmbeddedGameServices.h"
#include "clients/FileAnalytics.h"
#include "clients/NetworkGameServices.h"
#include "engine/Application.h"

namespace qv {

void installServiceClients() {
    const std::string& data = Application::persistentDataPath();
    if (!GameServices::instance()) GameServices::setInstance(std::make_shared<EmbeddedGameServices>(data));
    Analytics::setInstance(std::make_shared<FileAnalytics>(data + "/" + FileAnalytics::kFileName));
}

bool isServiceAddress(const std::string& address) { return NetworkGameServices::parseAddresses(address).has_value(); }

bool installNetworkServiceClient(const std::string& address, const std::string& caFile) {
    auto a = NetworkGameServices::parseAddresses(address);
    if (!a) return false;
    ServiceConnection::Security security{NetworkGameServices::isTlsAddress(address), caFile};
    GameServices::setInstance(std::make_shared<NetworkGameServices>(*a, Application::persistentDataPath(),
                                                                    NetworkGameServices::kDefaultTimeLimit, security));
    return true;
}

}  // namespace qv
