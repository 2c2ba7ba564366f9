#include "app/Links.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Application.h"
#include "engine/Debug.h"

namespace qv {

Links Links::parse(const std::string& text) {
    Links l;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return l;
    auto str = [&j](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    l.store = str("store");
    l.facebook = str("facebook");
    l.twitter = str("twitter");
    l.credits = str("credits");
    l.privacyPolicy = str("privacyPolicy");
    l.supportEmail = str("supportEmail");
    return l;
}

const Links& Links::get() {
    static const Links links = [] {
        std::ifstream in(contentPath("links.json"), std::ios::binary);
        if (!in) {
            Debug::log("No links.json: outside pages are off");
            return Links{};
        }
        std::ostringstream os;
        os << in.rdbuf();
        return parse(os.str());
    }();
    return links;
}

void Links::open(const std::string& url, const std::string& what) {
    if (url.empty()) {
        Debug::log("No address set for " + what);
        return;
    }
    Application::openURL(url);
}

}  // namespace qv
