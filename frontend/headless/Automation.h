#pragma once
#include <cstdint>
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
        // Called after every frame the automation runs (the offscreen front end paints there).
        std::function<void()> afterFrame;
        // Frames follow the real clock (at most 60 a second) instead of the simulated 1/60 s.
        bool realClock = false;
    };
    Automation();
    explicit Automation(Hooks hooks);

    // Runs one command line and returns its JSON answer (no newline).
    std::string execute(const std::string& line);
    // Reads commands until end of input, `quit`, or the game's own quit request; answers go to `out`, one
    // line each. Returns 0.
    int run(std::istream& in, std::ostream& out);
    // `quit` was read or the game asked to quit; no frame runs after that.
    bool quitRequested() const;

    // A PATH: names joined by "/" from a root; a leading "**/" matches anywhere. Prefers an active match.
    static GameObject* resolve(const std::string& path);
    static nlohmann::json describe(GameObject* o, bool recursive);

    // One command of the interface: its name, how it is written and what it answers (the `help` text),
    // and its handler, given the rest of the line.
    struct Command {
        std::string name, usage, help;
        std::function<nlohmann::json(Automation&, const std::string& rest)> run;
    };
    // Every command, in the order `help` lists them.
    static const std::vector<Command>& commands();

private:
    nlohmann::json dispatch(const std::string& cmd, const std::string& rest);
    void frame(int64_t us = 16667);
    void advance(double seconds);
    static int64_t nowUs();
    Hooks hooks_;
    int64_t lastFrameUs_ = 0;
    bool quit_ = false;
};

}  // namespace qv
