#include "platform/Analytics.h"

namespace qv {

namespace {
std::shared_ptr<Analytics>& slot() {
    static std::shared_ptr<Analytics> a = std::make_shared<RecordingAnalytics>();
    return a;
}
}  // namespace

Analytics& Analytics::get() { return *slot(); }
void Analytics::set(std::shared_ptr<Analytics> a) {
    if (a) slot() = std::move(a);
}

}  // namespace qv
