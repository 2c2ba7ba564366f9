#include "clients/ServiceClients.h"

#include <memory>

#include "clients/EmbeddedGameServices.h"
#include "clients/FileAnalytics.h"
#include "engine/Application.h"

namespace qv {

void installServiceClients() {
    const std::string& data = Application::persistentDataPath();
    if (!GameServices::instance()) GameServices::setInstance(std::make_shared<EmbeddedGameServices>(data));
    Analytics::set(std::make_shared<FileAnalytics>(data + "/" + FileAnalytics::kFileName));
}

}  // namespace qv
