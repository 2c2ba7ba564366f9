#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"

namespace qv {

enum class TutorialStepKind { Popup = 0, Action = 1, highlight = 2, End = 3 };

// One step of a tutorial, placed on the screen element it is about. Steps of the same number show
// together: popups (Popup), waiting for a press of this element's button (Action), a marker on this
// element (highlight), or the end of the tutorial (End).
class TutorialStep : public Component {
public:
    std::string tutorialName;  // the tutorial it belongs to, or "ALL"
    int stepNumber = 0;
    TutorialStepKind stepAction = TutorialStepKind::Popup;
    std::vector<std::string> popups;  // messages, one popup each, in order
    std::string popupName;            // their notification template
    GameObject::Prefab highlightObject;  // the marker; a pulsing ring when left empty
    std::function<void()> endAction;
    float delay = 0;  // seconds of game time before this step's number shows (buttons stay locked)
    std::string targetName;  // the element it was meant for (for messages when that is missing)
    bool onTarget = true;    // false: placed on the tutorial itself, the element was not there yet
    std::vector<Ref<GameObject>> keepInView;  // what its popups must not cover
    // Action steps: elements whose controls stay usable while the step waits, for what its popups asked
    // to do before the awaited press (the duel's own-number row before START).
    std::vector<Ref<GameObject>> usable;

    Event<> _tutorialFinishedCallback;  // the last popup closed without a skip
    Event<> _tutorialSkippedCallback;   // the player pressed "SKIP"
    bool skipped = false;

    // Queues one notification per message, titled "Tutorial", with "SKIP" and "OK".
    void showTutorialPopups();
    void onSkip();
    void onFinished();
    // The element the step is about. One made after the tutorial started (the board's blocks) is looked
    // up again when the step shows.
    GameObject* getObjectTransform() const;
    // An element by name or "name/child/path" on the current screen.
    static GameObject* findElement(const std::string& target);
    const char* kindName() const override { return "TutorialStep"; }
};

}  // namespace qv
