#pragma once

namespace qv {

// The app shell's start-up: notification looks, the tutorial hook of the level screen, content checks.
class ShellServices {
public:
    static void install();
};

}  // namespace qv
