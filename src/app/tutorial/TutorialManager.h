#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Persistent.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "app/tutorial/TutorialContent.h"

namespace qv {

// Decides which level has a tutorial and starts it when the level screen starts. One for the whole run.
// Slots: "LEVEL0" (the tutorial level), "LEVEL1".."LEVEL5" (the first level of each other type) and
// "Puzzle 1"; a slot has a tutorial once content/tutorials.json holds one of its name. Campaign tutorials
// follow the settings switch ("TutorialStatus"); the first puzzle's always shows.
class TutorialManager : public Persistent<TutorialManager> {
public:
    static constexpr const char* kObjectName = "TutorialManager";
    // Start-up: points the level controller at startTutorial and the pre-level start button at
    // levelHasTutorial, and reads the tutorial content.
    static void install();

    bool tutorialOn = true;
    // Entry n is the tutorial of "LEVEL<n>" for n below size() - 1; the last is "Puzzle 1"'s. Empty where
    // no content exists yet.
    std::vector<GameObject::Prefab> tutorials;

    static const std::vector<std::string>& slotNames();

    // Level screen start: creates the current level's tutorial, if it has one.
    void startTutorial();
    // Asked by the pre-level start button: whether the current level or puzzle has a tutorial.
    bool levelHasTutorial() const;
    // The same question for a level name ("LEVEL0", "Puzzle 1", "PVP", ...).
    static bool hasTutorial(const std::string& levelName);
    // The settings switch: tutorialOn and "TutorialStatus" (1 on, 0 off).
    static void setTutorialsOn(bool on);
    // Help's "Replay a tutorial": opens the level of that slot ("LEVEL2", "Puzzle 1") with its tutorial,
    // whatever the switch says (that one run only; the switch is left as it is). False when the slot has
    // no tutorial.
    static bool replay(const std::string& levelName);

    // The tutorial content in use (read from content/tutorials.json on first need).
    static const std::vector<TutorialDef>& content();
    // Uses these tutorials instead (tests); also rebuilds an existing manager's slots.
    static void setContent(std::vector<TutorialDef> defs);
    const char* kindName() const override { return "TutorialManager"; }

protected:
    void awake() override;

private:
    void fillSlots();
    bool slotShows(const std::string& levelName, bool needTutorialsOn) const;
    std::string replayNext_;  // the level whose next screen shows its tutorial anyway
    std::string replaying_;   // the level screen on show is that replay
    int slotOf(const std::string& levelName) const;
};

}  // namespace qv
