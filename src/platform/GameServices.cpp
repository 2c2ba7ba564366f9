/*
 * Stores the active game-service client in a static created on first use, so early callers read
 * null, not an unconstructed pointer.
 */
#include "platform/GameServices.h"

namespace qv {

namespace {
std::shared_ptr<GameServices>& active() {
    static std::shared_ptr<GameServices> s;
    return s;
}
}  // namespace

GameServices* GameServices::instance() { return active().get(); }

void GameServices::setInstance(std::shared_ptr<GameServices> services) { active() = std::move(services); }

}  // namespace qv
