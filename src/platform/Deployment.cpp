/*
 * Loads deployment settings from a JSON file into one static object that the getters read. The
 * first getter call triggers the content file's load, unless load() ran before. Each accepted file
 * starts from the defaults, and a file that can't be used leaves the settings untouched.
 */
#include "platform/Deployment.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace qv {

namespace {
constexpr size_t kMaxFileBytes = 64 * 1024;

std::optional<nlohmann::json> readJson(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[4096];
    // The last short read fails but still has bytes: 5000 bytes arrive as 4096, then 904.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes) return std::nullopt;
    }
    // With exceptions off, bad JSON comes back as a discarded value.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

bool& loaded() {
    static bool l = false;
    return l;
}
}  // namespace

Deployment::Settings& Deployment::settings() {
    static Settings s;
    if (!loaded()) {
        // Marked even when loading fails, so a bad file isn't read again on each use.
        loaded() = true;
        if (!load(contentPath(kFile))) Debug::log("Deployment settings unreadable; using the defaults");
    }
    return s;
}

bool Deployment::load(const std::string& path) {
    // Set first, so the settings() call at the end doesn't load the content file.
    loaded() = true;
    auto j = readJson(path);
    if (!j) return false;
    Settings fresh;
    auto text = [&](const char* key, std::string& out) {
        auto it = j->find(key);
        if (it != j->end() && it->is_string() && !it->get<std::string>().empty()) out = it->get<std::string>();
    };
    text("serviceName", fresh.serviceName);
    text("supportEmail", fresh.supportEmail);
    text("supportHost", fresh.supportHost);
    if (auto it = j->find("supportPort"); it != j->end() && it->is_number_integer()) {
        const auto port = it->get<int64_t>();
        if (port >= 1 && port <= 65535) fresh.supportPort = static_cast<int>(port);
    }
    if (auto it = j->find("serviceIds"); it != j->end() && it->is_object())
        for (const auto& [k, v] : it->items())
            if (v.is_string() && !v.get<std::string>().empty()) fresh.ids[k] = v.get<std::string>();
    settings() = std::move(fresh);
    return true;
}

void Deployment::reset() {
    // Order matters: settings() may load the file and set the flag, so the flag is cleared last.
    settings() = Settings{};
    loaded() = false;
}

const std::string& Deployment::serviceName() { return settings().serviceName; }
const std::string& Deployment::supportEmail() { return settings().supportEmail; }
const std::string& Deployment::supportHost() { return settings().supportHost; }
int Deployment::supportPort() { return settings().supportPort; }

std::string Deployment::serviceId(const std::string& constant) {
    const auto& ids = settings().ids;
    auto it = ids.find(constant);
    return it == ids.end() ? constant : it->second;
}

}  // namespace qv
