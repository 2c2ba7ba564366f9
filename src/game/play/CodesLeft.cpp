#include "game/play/CodesLeft.h"

#include "game/play/Feedback.h"
#include "game/rules/GameUtils.h"
#include "game/rules/LevelManager.h"
#include "game/rules/PuzzleCandidates.h"
#include "engine/Prefs.h"
#include "ui/Text.h"

namespace qv {

bool CodesLeft::settingOn() { return Prefs::getInt(kSettingKey, 0) == 1; }

ReviewInput CodesLeft::priorOfCurrentLevel() {
    ReviewInput in;
    auto lvl = levelManager().currentLevel;
    if (!lvl) return in;
    in.length = lvl->numberLen;
    auto puzzle = levelManager().currentPuzzle;
    if (!puzzle) return in;
    for (const FeedbackLine& f : puzzle->feedbacks)
        if (auto d = GameUtils::convertNumberStringToList(f.guess)) in.clues.push_back({*d, f.correct, f.misplaced});
    if (auto link = PuzzleCandidates::shownLink(*puzzle)) in.link = ReviewLink{link->index1, link->index2, link->difference};
    for (int i : puzzle->scoutedIndexes)
        if (i >= 0 && static_cast<size_t>(i) < puzzle->hiddenNumber.size()) {
            const int d = puzzle->hiddenNumber[static_cast<size_t>(i)];
            if (d >= 0 && d <= 9) in.requiredDigits |= static_cast<uint16_t>(1u << d);
        }
    return in;
}

std::string CodesLeft::caption(long long count) {
    std::string digits = std::to_string(count), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + (count == 1 ? " code left" : " codes left");
}

void CodesLeft::follow(Feedback* feedback) {
    if (!feedback) return;
    feedback->_guessScoredCallback.add(this, [this](std::string digits, int correct, int misplaced) {
        auto d = GameUtils::convertNumberStringToList(digits);
        if (!d) return;
        reveals_.poll(input_.guesses.size(), presenter());
        input_.guesses.push_back({*d, correct, misplaced});
        recount();
    });
}

void CodesLeft::update() {
    if (reveals_.poll(input_.guesses.size(), presenter())) recount();
}

void CodesLeft::start() {
    input_ = priorOfCurrentLevel();
    const bool on = settingOn();
    if (pill) pill->setActive(on);
    recount();
}

void CodesLeft::recount() {
    // Counting reads only the answers; with the setting off nothing is worked out at all.
    if (!settingOn()) return;
    ReviewInput prior = input_;
    const std::vector<ReviewGuess> lines = [&] {
        std::vector<ReviewGuess> l = prior.clues;
        l.insert(l.end(), prior.guesses.begin(), prior.guesses.end());
        return l;
    }();
    prior.clues.clear();
    prior.guesses.clear();
    prior.reveals = reveals_.reveals();
    count_ = GameReview::countConsistent(prior, lines);
    if (label) label->setText(caption(count_));
}

}  // namespace qv
