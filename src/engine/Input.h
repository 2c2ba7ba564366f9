#pragma once
#include <functional>
#include <vector>

namespace qv {

// What the player pressed this frame, as the game reads it: the engine's input state. Front ends and
// automation set the flags before a frame; they clear at the end of it.
class Input {
public:
    // Whether the back key (Escape) went down this frame. False when a back layer took the press.
    static bool backPressed() { return state().back; }
    // Whether any key or touch went down this frame.
    static bool anyKeyDown() { return state().any; }
    static void pressBack() { state().back = state().any = true; }
    static void pressAny() { state().any = true; }
    static void endFrame() { state().back = state().any = false; }

    // A card over the screen (a popup, a dialog) answers the back key itself: the top one open takes the
    // press at the start of the frame, before any component runs, so the screen under it (whose back may
    // quit the game) never sees it. The top one is the highest `order` (its root's sorting order), the
    // newest among equals. `owner` names the layer for removal.
    static void addBackLayer(const void* owner, int order, std::function<void()> answer);
    static void removeBackLayer(const void* owner);
    static bool backLayerOpen() { return !state().layers.empty(); }
    // The engine's call at the start of a frame: hands a back press to the top layer, if any.
    static void routeBack();

    struct Layer {
        const void* owner;
        int order;
        std::function<void()> answer;
    };
    // One frame's input; the engine owns one (an engine reset clears it).
    struct State {
        bool back = false, any = false;
        std::vector<Layer> layers;
    };

private:
    // The engine's (Engine.cpp).
    static State& state();
};

}  // namespace qv
