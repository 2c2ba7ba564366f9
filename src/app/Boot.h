#pragma once

namespace qv {

// What the app sets up before its first screen, beyond registering the screens.
class Boot {
public:
    // The consent screen: it starts the advertising client and leads to "LandingPage".
    static constexpr const char* kFirstScene = "Start";

    // The profile and the connection that saves it: the Player object (kept across scenes) with the
    // defaults of a new profile, then the device file read over them.
    static void prepareProfile();
    // The automation interface's "profile" and "level" sections.
    static void registerInspection();
};

}  // namespace qv
