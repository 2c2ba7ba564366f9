/*
 * Turns each event into one line of JSON and appends it to a file that is opened anew for every
 * call, so no file handle is kept between events.
 */
#include "clients/FileAnalytics.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"

namespace qv {

FileAnalytics::FileAnalytics(std::string path) : path_(std::move(path)) {}

void FileAnalytics::customEvent(const std::string& name, const Params& params) {
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    for (const auto& entry : params) std::visit([&](const auto& v) { p[entry.first] = v; }, entry.second);
    nlohmann::ordered_json line{{"event", name}, {"params", std::move(p)}};
    // Replacement for bad UTF-8 in a level name rather than an exception out of the reporter.
    const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // When the open failed the write was skipped, and the stream still tests false here. warned_
    // is never reset, so later failures are silent.
    if (!out && !warned_) {
        warned_ = true;
        Debug::log("Analytics: can't append to " + path_ + "; events are dropped");
    }
}

}  // namespace qv
