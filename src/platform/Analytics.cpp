#include "platform/Analytics.h"

namespace qv {

std::shared_ptr<Analytics> Analytics::fallback() { return std::make_shared<RecordingAnalytics>(); }

}  // namespace qv
