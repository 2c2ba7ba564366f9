#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "game/play/LevelPart.h"

namespace qv {

class Button;
class Text;
class UIView;

// The countdown that opens a run: "3", "2", "1", "GO!", each punched in by the element's show
// animation; the end of each show advances it, and after "GO!" the run is opened (startGame). Every
// button of the screen is locked from the first number until the run opens.
class RaceStart : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<Text> counter;
    // How long each number stays before the next; the show animation of the element.
    float numberSeconds = 0.9f;

    // Shows the element from "3" (the pre-level start button, the duel screen's match start).
    void play();
    // The end of a number's show: the next number, or the start of the run after "GO!".
    void countDown();
    // The countdown sound of the number being shown.
    void countDownAudioEffect();
    // Opens the run: play allowed, start time, clock, music, first turn. Runs once per element.
    void startGame();
    void disableAllButtons();
    void enableAllButtons();
    bool gameStarted() const { return started_; }
    const char* kindName() const override { return "RaceStart"; }

protected:
    void awake() override;
    void start() override;
    void update() override;
    void lateUpdate() override;

private:
    void showNumber();
    Task hideAfterGo();
    UIView* view_ = nullptr;
    std::vector<Ref<Button>> locked_;
    bool playing_ = false;
    bool started_ = false;
    float punch_ = 0;  // real seconds since the current number appeared
};

}  // namespace qv
