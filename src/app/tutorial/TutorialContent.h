#pragma once
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "app/tutorial/TutorialStep.h"

namespace qv {

// One step as the content file describes it.
struct TutorialStepDef {
    int step = 0;
    TutorialStepKind kind = TutorialStepKind::Popup;
    std::string target;                 // element name (or path) the step is placed on
    std::vector<std::string> messages;  // Popup
    std::string popup = "TutorialPopup";
    std::string endAction;  // End; "" or "none" does nothing
    float delay = 0;
    std::vector<std::string> usable = {};  // Action: elements (names or paths) whose controls stay usable too
};

struct TutorialDef {
    std::string name;  // "LEVEL0".."LEVEL5", "Puzzle 1", or "ALL" for steps every tutorial shares
    std::vector<TutorialStepDef> steps;
};

// The tutorials of content/tutorials.json: reading, checking and placing them on a screen.
class TutorialContent {
public:
    static constexpr const char* kShared = "ALL";

    // Reads a {"tutorials": [...]} document. Problems go to `errors`; a tutorial with any is left out.
    static std::vector<TutorialDef> parse(const std::string& text, std::vector<std::string>& errors);
    static std::vector<TutorialDef> loadFile(const std::string& path, std::vector<std::string>& errors);
    // Problems that would leave a tutorial stuck or unreadable, with the shared steps merged in: step
    // numbers from 0 without gaps, one step per number that moves on (Popup, Action or End), a single End
    // as the last number, messages that fit their card.
    static std::vector<std::string> check(const TutorialDef& def, const TutorialDef* shared);
    // The longest message (plain text, tags left out) a tutorial template's card holds.
    static size_t messageLimit(const std::string& popupTemplate);

    // Puts the tutorial on the current screen: an object "Tutorial_<name>" under `parent` running it, and
    // each step on its target element (on that object when it has none or the element is missing).
    static GameObject* build(const TutorialDef& def, const TutorialDef* shared, GameObject* parent);
};

}  // namespace qv
