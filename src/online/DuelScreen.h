#pragma once
#include "engine/Component.h"
#include "game/play/LevelPart.h"

namespace qv {

class GameObject;
class RaceStart;
class Text;

// The duel screen's own parts: the waiting panel, the pre-match countdown, the connection check and the
// turn clock.

// The waiting panel, on the pre-match card: tells the peer this side is ready, and once both are, shows the
// pre-match countdown. The card goes when the peer leaves before the start.
class WaitForAll : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<GameObject> timer;  // the pre-match countdown panel, hidden until both sides are ready
    Ref<Text> waitingText;
    bool started = false;
    const char* kindName() const override { return "WaitForAll"; }

protected:
    void start() override;
    void update() override;
};

// The pre-match countdown: time for both players to choose their numbers, then the match starts.
class Timer : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<RaceStart> raceStarter;  // the screen's 3-2-1 countdown, played when the match starts
    Ref<GameObject> pre;  // the pre-match panel, removed when the match starts
    bool matchStarted = false;
    Ref<Text> timeCounter;
    float time = 30;  // seconds
    // Both sides are in: the race countdown plays and the pre-match panel goes. Nothing without a
    // connected peer or the robot stand-in.
    void startMatch();
    const char* kindName() const override { return "Timer"; }

protected:
    void start() override;
    void update() override;

private:
    void showTime();
    bool stopped_ = false;
};

// On the duel screen: with neither a connected person nor the robot stand-in there is no match to play,
// so the player is told and sent back to the duel menu.
class CheckConnectionOnStart : public Component {
public:
    static void matchCanceled();
    const char* kindName() const override { return "CheckConnectionOnStart"; }

protected:
    void start() override;
};

// The duel screen's turn clock: when it reaches 0 on the player's own turn, the turn passes on
// (LevelControl::turnTimesUp, which tells a person's device "TTO").
class TurnTimeOut : public LevelPart {
public:
    using LevelPart::LevelPart;
    const char* kindName() const override { return "TurnTimeOut"; }

protected:
    void update() override;
};

// On the opponent's panel while a refereed duel is held: the opponent's connection dropped ("OPPONENT
// AWAY" and the seconds it has left to come back before it forfeits), or this device's own did
// ("RECONNECTING"). Hidden otherwise; never a win before the server decides.
class DuelHoldCard : public Component {
public:
    Ref<GameObject> card;
    Ref<Text> label, note, count;
    const char* kindName() const override { return "DuelHoldCard"; }

protected:
    void update() override;
};

}  // namespace qv
