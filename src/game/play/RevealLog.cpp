#include "game/play/RevealLog.h"

#include "game/play/AnswerScript.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/rules/PuzzleCandidates.h"

namespace qv {

bool RevealLog::poll(size_t guessesSoFar, const LevelControl* presenter) {
    auto lvl = levelManager().currentLevel;
    if (!lvl) return false;
    const std::vector<int>& number = lvl->secretNumber;
    const size_t before = reveals_.size();
    if (AnswerScript* board = AnswerScript::instance()) {
        // A place fixed for the rest of the level with the number's own digit is known for sure.
        for (size_t i = 0; i < board->permanent.size() && i < board->guess.size() && i < number.size(); ++i) {
            if (!board->permanent[i] || board->guess[i] != number[i]) continue;
            if (placeShown_.size() <= i) placeShown_.resize(i + 1, false);
            if (placeShown_[i]) continue;
            placeShown_[i] = true;
            ReviewReveal r;
            r.kind = ReviewReveal::Kind::Digit;
            r.afterGuesses = guessesSoFar;
            r.index = static_cast<int>(i);
            r.digit = number[i];
            reveals_.push_back(r);
        }
        // A puzzle's own link is one of its clues, shown from the start: no ability showed it.
        auto puzzle = levelManager().currentPuzzle;
        const std::optional<Link> given = puzzle ? PuzzleCandidates::shownLink(*puzzle) : std::nullopt;
        if (board->link && board->link != link_ && board->link != given) {
            link_ = board->link;
            ReviewReveal r;
            r.kind = ReviewReveal::Kind::Link;
            r.afterGuesses = guessesSoFar;
            r.link = {link_->index1, link_->index2, link_->difference};
            reveals_.push_back(r);
        }
    }
    if (!scouted_ && presenter && presenter->run().scouted) {
        // The number pad now marks every digit of the number, so the others are known to be absent.
        scouted_ = true;
        ReviewReveal r;
        r.kind = ReviewReveal::Kind::Digits;
        r.afterGuesses = guessesSoFar;
        for (int d : number)
            if (d >= 0 && d <= 9) r.digits |= static_cast<uint16_t>(1u << d);
        if (r.digits) reveals_.push_back(r);
    }
    return reveals_.size() != before;
}

}  // namespace qv
