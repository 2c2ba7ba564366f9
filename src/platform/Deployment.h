#pragma once
#include <map>
#include <string>

namespace qv {

// Settings that differ per deployment of the game (content/deployment.json): the game service's name as
// players know it, the support address and support server, and the identifiers the service assigned to the achievements and
// leaderboards. Read once on first use; a missing or damaged file leaves the built-in defaults.
class Deployment {
public:
    static constexpr const char* kFile = "deployment.json";
    static constexpr const char* kDefaultServiceName = "Qorvex";
    static constexpr const char* kDefaultSupportEmail = "support@qorvex.app";
    static constexpr const char* kDefaultSupportHost = "127.0.0.1";
    static constexpr int kDefaultSupportPort = 49173;

    static const std::string& serviceName();
    static const std::string& supportEmail();
    // Where the support form sends its messages ("supportHost", "supportPort").
    static const std::string& supportHost();
    static int supportPort();
    // The service's identifier for one of the ServiceIds constants; the constant itself when unmapped.
    static std::string serviceId(const std::string& constant);

    // Reads a settings file in place of the content one (tools, tests); false when it could not be used.
    static bool load(const std::string& path);
    // Back to the built-in defaults; the next use reads the content file again.
    static void reset();

private:
    struct Settings {
        std::string serviceName = kDefaultServiceName;
        std::string supportEmail = kDefaultSupportEmail;
        std::string supportHost = kDefaultSupportHost;
        int supportPort = kDefaultSupportPort;
        std::map<std::string, std::string> ids;
    };
    static Settings& settings();
};

}  // namespace qv
