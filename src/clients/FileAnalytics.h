#pragma once
#include <string>

#include "platform/Analytics.h"

namespace qv {

// The desktop game's analytics client: every event is one JSON line appended to a file,
// {"event": name, "params": {key: value, ...}} with the parameters in the order given. A write that
// fails is logged once and the event dropped; the game never waits on it.
class FileAnalytics : public Analytics {
public:
    static constexpr const char* kFileName = "analytics.jsonl";
    explicit FileAnalytics(std::string path);
    void customEvent(const std::string& name, const Params& params) override;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool warned_ = false;
};

}  // namespace qv
