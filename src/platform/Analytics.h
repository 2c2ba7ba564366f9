#pragma once
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ServiceSlot.h"

namespace qv {

// The analytics client: custom events with named parameters, kept in the order given. Answers are ignored.
class Analytics : public ServiceSlot<Analytics> {
public:
    using Value = std::variant<std::string, int64_t, double>;
    using Params = std::vector<std::pair<std::string, Value>>;
    virtual ~Analytics() = default;
    virtual void customEvent(const std::string& name, const Params& params) = 0;

    // instance(): the client in use, never null: a recording one until the app installs another (and
    // again when null is installed).
    static std::shared_ptr<Analytics> fallback();
};

// Keeps every event in memory, for headless runs and tests.
class RecordingAnalytics : public Analytics {
public:
    struct Event {
        std::string name;
        Params params;
    };
    std::vector<Event> events;
    void customEvent(const std::string& name, const Params& params) override { events.push_back({name, params}); }
};

}  // namespace qv
