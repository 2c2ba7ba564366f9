/*
 * Owns the current consent kit through one shared slot, which setInstance replaces and instance()
 * reads without taking ownership.
 */
#include "platform/ConsentKit.h"

namespace qv {

namespace {
std::shared_ptr<ConsentKit>& active() {
    static std::shared_ptr<ConsentKit> k;
    return k;
}
}  // namespace

ConsentKit* ConsentKit::instance() { return active().get(); }
void ConsentKit::setInstance(std::shared_ptr<ConsentKit> kit) { active() = std::move(kit); }

}  // namespace qv
