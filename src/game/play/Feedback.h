#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/rules/DuelLink.h"
#include "game/rules/LevelRun.h"
#include "game/play/LevelPart.h"

namespace qv {

// The history panel: lists every evaluated guess with its counts, newest at the bottom, and runs the
// submission of the player's guess when the check button is pressed. Lines are its children.
class Feedback : public LevelPart {
public:
    using LevelPart::LevelPart;
    GameObject::Prefab line;        // one history line (a HistoryLine on the object it returns)
    Ref<GameObject> FeedbackAnim;   // the large feedback animation shown after each player guess
    Ref<GameObject> curline;        // the line added last
    Ref<GameObject> Highlight;      // carried; nothing uses it
    bool highlighted = false;

    static constexpr double kHistoryDelay = 2.4;

    // Every guess of the player as it is scored (digits run together, correct, misplaced), before any
    // line or sound: what the statistics, the review and the codes-left assist follow.
    Event<std::string, int, int> _guessScoredCallback;

    // The check button: scores the board's guess and starts the history sequence.
    void AddHistoryLine();
    // The history sequence for one scored guess (clear, wait, add the line, pass the turn, use a try).
    void addFeedbackToPanel(const std::string& num, int b, int k);
    // Adds a line at once, as the last child of the panel.
    GameObject* addFeedbackToHistory(const std::string& num, int b, int k);
    // Writes the guess into the feedback animation and plays it.
    void showFeedbackAnim(const std::string& num, int b, int k);
    // Lays out the scroll area that holds the panel and shows its bottom.
    void scrollToNewest();
    size_t lineCount() const;
    const char* kindName() const override { return "Feedback"; }

protected:
    void start() override;

private:
    Task historySequence(std::string num, int b, int k);
    // A marked guess: the statistics hear it, then its sound, animation, peer message and line.
    void showGuess(const MarkedGuess& g);
    // After a refereed duel resumed: the player's guesses the server holds and this panel lacks.
    void catchUp(const std::vector<RefereeNews::Line>& own);
    bool awaitingServer_ = false;
};

}  // namespace qv
