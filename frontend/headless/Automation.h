#pragma once
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

class GameObject;

// The automation interface: one command per line in, exactly one JSON line out per command.
class Automation {
public:
    struct Hooks {
        // Writes a PNG of the canvas; returns an error text, empty on success. Null: not available.
        std::function<std::string(const std::string& path)> screenshot;
        // Sound names requested since the previous call.
        std::function<std::vector<std::string>()> sounds;
    };
    explicit Automation(Hooks hooks = {});

    // Runs one command line and returns its JSON answer (no newline).
    std::string execute(const std::string& line);
    // Reads commands until end of input or `quit`; answers go to `out`, one line each. Returns 0.
    int run(std::istream& in, std::ostream& out);
    bool quitRequested() const { return quit_; }

    // A PATH: names joined by "/" from a root; a leading "**/" matches anywhere. Prefers an active match.
    static GameObject* resolve(const std::string& path);
    static nlohmann::json describe(GameObject* o, bool recursive);

private:
    nlohmann::json dispatch(const std::string& cmd, const std::string& rest);
    Hooks hooks_;
    bool quit_ = false;
};

}  // namespace qv
