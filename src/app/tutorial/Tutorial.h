#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Button;
class TutorialStep;

// Runs one tutorial: shows its steps in number order, pausing the game (time scale 0) while a step waits
// and locking every button but the one the step asks for. Buttons tagged "AlwaysEnabled" and the
// notification buttons are never locked; locked buttons get back the state they had.
class Tutorial : public Component {
public:
    std::string tutorialName;
    std::vector<Ref<TutorialStep>> steps;
    int currentStep = 0;
    Ref<Button> currentActionButton;
    std::vector<Ref<GameObject>> currentHighlightsInstance;

    // Collects this tutorial's steps on the screen and shows the first.
    void setupTutorial();
    // Shows every step numbered currentStep.
    void nextStep();
    void showStep(TutorialStep* step);
    // The player skipped: shows the End steps.
    void endStep();
    void clearLastStep();
    void clearAllHighlightObjects();
    // Locks every button but `except` (null spares none) and those inside the `spared` elements.
    void disableAllButtonsExcept(const Button* except, const std::vector<Ref<GameObject>>& spared = {});
    // Gives every locked button back its earlier state.
    void enableAllButtons();
    void ActionDone();
    void Skip();

    // Whether a step is on show and the game waits for the player.
    bool waiting() const { return frozen_; }
    bool finished() const { return finished_; }

    // End actions a step may name in the content ("none" does nothing); screens add their own.
    static void registerEndAction(const std::string& name, std::function<void()> fn);
    static std::function<void()> endActionNamed(const std::string& name);

    const char* kindName() const override { return "Tutorial"; }

protected:
    void start() override;
    void onDestroy() override;

private:
    struct Locked {
        Ref<Button> button;
        bool interactable;
        bool idle;
    };
    void freeze();
    void unfreeze();
    Task delayed(int number, float seconds);
    std::vector<TutorialStep*> stepsNumbered(int number) const;
    std::vector<Locked> locked_;
    int actionListener_ = 0;
    bool frozen_ = false;
    bool finished_ = false;
    bool started_ = false;
    int delayGen_ = 0;  // bumped to cancel a delayed step
};

}  // namespace qv
