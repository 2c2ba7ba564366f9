#pragma once
#include <string>

namespace qv {

// The outside addresses of this deployment (content/links.json): store page, social pages, credits,
// privacy policy and the support mail address. A missing file or key leaves that link empty.
struct Links {
    std::string store, facebook, twitter, credits, privacyPolicy, supportEmail;

    // The deployment's links, read once from content/links.json.
    static const Links& get();
    // Parses a links document; unknown keys are ignored, a malformed document gives empty links.
    static Links parse(const std::string& json);
    // Opens `url` when it is set; logs and does nothing otherwise.
    static void open(const std::string& url, const std::string& what);
};

}  // namespace qv
