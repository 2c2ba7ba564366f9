#pragma once

namespace qv {

// What the player pressed this frame, as the game reads it. Front ends and automation set the flags
// before a frame; they clear at the end of it.
class Input {
public:
    // Whether the back key (Escape) went down this frame.
    static bool backPressed() { return back_; }
    // Whether any key or touch went down this frame.
    static bool anyKeyDown() { return any_; }
    static void pressBack() { back_ = any_ = true; }
    static void pressAny() { any_ = true; }
    static void endFrame() { back_ = any_ = false; }

private:
    static inline bool back_ = false, any_ = false;
};

}  // namespace qv
