#include "game/rules/LevelRun.h"

#include <sstream>
#include <utility>

#include "engine/Debug.h"
#include "engine/Random.h"
#include "game/rules/GameUtils.h"
#include "game/rules/LevelManager.h"
#include "game/rules/RaceProgress.h"
#include "game/rules/Scoring.h"
#include "game/rules/Stars.h"

namespace qv {

void LevelRun::setLevel(std::shared_ptr<const Level> level, std::shared_ptr<const Puzzle> puzzle) {
    level_ = std::move(level);
    puzzle_ = std::move(puzzle);
}

std::vector<RunEvent> LevelRun::takeEvents() { return std::exchange(queued_, {}); }

void LevelRun::emit(RunEvent event) {
    if (view_)
        view_->show(event);
    else
        queued_.push_back(event);
}

void LevelRun::endWith(RunEvent::Kind kind, int index) {
    s_.alreadyFinished = true;
    s_.won = kind == RunEvent::Kind::Won;
    emit({kind, 0, false, index});
}

bool LevelRun::isDuel() const { return level_ && isDuelType(level_->type); }

bool LevelRun::wantsClock() const {
    if (!level_) return false;
    const LevelType t = level_->type;
    return duel_.robot || t == LevelType::TimedCheckPoints || t == LevelType::TimedDuel || t == LevelType::TimeTrial ||
           (t == LevelType::Duel && duel_.connected);
}

void LevelRun::begin(bool walkedThrough) {
    // The tutorial level, and any level its tutorial walks through, is no measure of the player.
    s_.tutorialRun = walkedThrough || (level_ && level_->type == LevelType::Tutorial &&
                                       LevelManager::levelNumberOf(level_->levelName) >= 0);
    s_.waitingForResponse = false;
    s_.alreadyExtended = false;
    s_.playerProgress = s_.opponentProgress = 0;
    s_.alreadyFinished = false;
}

void LevelRun::openPlay(float now) {
    s_.levelStarted = true;
    s_.timeLevelStarted = now;
}

std::optional<MarkedGuess> LevelRun::guess(std::span<const int> digits) {
    if (!level_ || !takesGuess()) return std::nullopt;
    const std::vector<int> marks = Scoring::checkNumber(digits, level_->secretNumber, level_->numberLen);
    if (marks.empty()) {
        Debug::logWarning("Guess could not be scored; ignored");
        return std::nullopt;
    }
    int correct = 0, misplaced = 0;
    for (int m : marks) {
        if (m == 2) ++correct;
        else if (m == 1) ++misplaced;
    }
    return markedGuess(digits, correct, misplaced);
}

std::optional<MarkedGuess> LevelRun::markedGuess(std::span<const int> digits, int correct, int misplaced) {
    if (!level_ || !takesGuess() || static_cast<int>(digits.size()) != level_->numberLen) return std::nullopt;
    MarkedGuess g;
    g.lastTry = puzzle_ && s_.steps == 1;
    submitGuess(g.lastTry);
    g.text = GameUtils::convertNumberListToString(digits);
    g.correct = correct;
    g.misplaced = misplaced;
    if (g.lastTry)
        recordCorrectDigits(PlayerType::Player, g.correct);
    else
        progress(g.correct, g.misplaced, PlayerType::Player);
    return g;
}

void LevelRun::submitGuess(bool lastTry) {
    s_.changingTurns = true;
    if (isDuel() && !s_.frozen) s_.playerTurn = -1;
    s_.tries += 1;
    triesLeftAtLastGuess_ = s_.steps;
    if (s_.steps > 0 && (!s_.frozen || lastTry)) s_.steps -= 1;
    if (!lastTry) linesPending_ += 1;
}

void LevelRun::guessShown() {
    if (!level_) return;
    if (isDuel() && !s_.frozen) {
        changeTurn(1);
        s_.changingTurns = false;
    }
    if (linesPending_ > 0) linesPending_ -= 1;
}

bool LevelRun::startOpponentGuess() {
    if (s_.playerTurn != 1 || s_.changingTurns || s_.alreadyFinished) return false;
    s_.changingTurns = true;
    return true;
}

void LevelRun::recordCorrectDigits(PlayerType side, int correct) {
    s_.digitsGuessed[side == PlayerType::Player ? 0 : 1] = correct;
}

void LevelRun::progress(int correct, int misplaced, PlayerType side) {
    if (!level_) return;
    const float pr = RaceProgress::progressOf(correct, misplaced, level_->numberLen);
    const bool opponent = side == PlayerType::Opponent;
    float& reached = opponent ? s_.opponentProgress : s_.playerProgress;
    if (pr <= reached) return;
    reached = pr;
    emit({RunEvent::Kind::Progress, pr, opponent});
}

void LevelRun::changeTurn(int side) {
    if (!level_) return;
    // A duel on the clock gives each turn the level's whole time.
    if ((duel_.connected && level_->type == LevelType::Duel) || duel_.robot) s_.time = level_->targetTime;
    if (side == 1) {
        if (s_.digitsGuessed[0] != level_->numberLen) emit({RunEvent::Kind::OpponentTurnBanner});
    } else if (side == 0) {
        emit({RunEvent::Kind::PlayerTurnBanner});
    }
}

void LevelRun::playerTurnBannerEnded() {
    s_.changingTurns = false;
    s_.playerTurn = 0;
}

void LevelRun::opponentTurnBannerEnded() {
    s_.changingTurns = false;
    s_.playerTurn = 1;
    if (duel_.connected || duel_.robot) emit({RunEvent::Kind::OpponentTurnStarted});
}

void LevelRun::turnTimedOut() {
    s_.playerTurn = -1;
    changeTurn(1);
}

void LevelRun::step() {
    if (!level_) return;
    const LevelType t = level_->type;
    if (!s_.warningIssued && s_.time <= 10 &&
        (t == LevelType::TimedDuel || t == LevelType::TimeTrial || t == LevelType::TimedCheckPoints)) {
        s_.warningIssued = true;
        emit({RunEvent::Kind::TimeWarning});
    }
    if (s_.alreadyFinished) return;
    // A refereed duel ends when the server says so (duelDecided), whatever the counts on the boards.
    if (!duel_.refereed) {
        if (s_.partyLeft || s_.digitsGuessed[0] == level_->numberLen) return endWith(RunEvent::Kind::Won);
        if (isDuel() && s_.digitsGuessed[1] == level_->numberLen) return endWith(RunEvent::Kind::Lost);
    }
    // Duels end on their own turn clock; an open offer waits for its answer.
    if (duel_.connected || duel_.robot || s_.waitingForResponse) return;
    if (s_.time == 0 && t != LevelType::TimedDuel) {
        s_.waitingForResponse = true;
        if (s_.alreadyExtended)
            timeIsUp();
        else
            emit({RunEvent::Kind::TimeOffer});
    }
    if (s_.steps == 0 && linesPending_ == 0 && !s_.alreadyFinished && !s_.waitingForResponse) {
        s_.waitingForResponse = true;
        if (s_.alreadyExtended)
            triesUp();
        else
            emit({RunEvent::Kind::TriesOffer});
    }
}

void LevelRun::addTry() {
    // Without a step counter (-1) there is nothing to add to: -1 + 1 would read as "no tries left".
    if (s_.steps < 0) {
        Debug::log("Stall without a step counter; nothing added");
        return;
    }
    s_.steps += 1;
}

void LevelRun::extendTimer(double amount) {
    s_.waitingForResponse = false;
    s_.alreadyExtended = true;
    s_.time += static_cast<int>(amount);
}

void LevelRun::extendTries(double amount) {
    s_.steps += static_cast<int>(amount);
    std::ostringstream os;
    os << "Tries : " << s_.tries << "  Amount : " << amount;
    Debug::log(os.str());
    s_.waitingForResponse = false;
    s_.alreadyExtended = true;
}

void LevelRun::timeIsUp() {
    s_.waitingForResponse = false;
    endWith(RunEvent::Kind::TimeUp);
}

void LevelRun::triesUp() {
    s_.waitingForResponse = false;
    endWith(RunEvent::Kind::OutOfTries);
}

void LevelRun::concede() { endWith(RunEvent::Kind::Lost); }

void LevelRun::checkpoint(int index, int digit) {
    if (!level_ || index < 0 || static_cast<size_t>(index) >= level_->secretNumber.size()) return;
    if (digit != level_->secretNumber[static_cast<size_t>(index)]) {
        if (!s_.alreadyFinished) endWith(RunEvent::Kind::CheckpointWrong, index);
        return;
    }
    const int added = level_->targetTime / 2;
    s_.time += added;
    emit({RunEvent::Kind::CheckpointRight, static_cast<float>(added), false, index});
}

void LevelRun::superMode() {
    s_.inspired = true;
    emit({RunEvent::Kind::SuperMode});
}

void LevelRun::partyLeft() {
    if (duel_.robot || s_.alreadyFinished) return;  // after the end the peer leaving changes nothing
    // Only the referee gives a refereed duel's win: a peer gone before its duel began cancels it.
    if (s_.levelStarted && !duel_.refereed) {
        s_.partyLeft = true;
        return;
    }
    // The peer going is reported twice (it left, it disconnected): one cancellation for the room.
    if (s_.disconnected) return;
    s_.disconnected = true;
    emit({RunEvent::Kind::ConnectionLost});
}

void LevelRun::serviceLost() {
    if (!level_ || duel_.robot || s_.alreadyFinished || s_.disconnected) return;
    s_.disconnected = true;
    s_.playerTurn = -1;
    endWith(RunEvent::Kind::MatchVoid);
}

void LevelRun::duelDecided(DuelVerdict verdict) {
    if (!level_ || s_.alreadyFinished) return;
    s_.playerTurn = -1;
    switch (verdict) {
        case DuelVerdict::Won: return endWith(RunEvent::Kind::Won);
        case DuelVerdict::Lost: return endWith(RunEvent::Kind::Lost);
        case DuelVerdict::Draw: return endWith(RunEvent::Kind::Draw);
        case DuelVerdict::Void:
            s_.disconnected = true;
            return endWith(RunEvent::Kind::MatchVoid);
    }
}

RunResult LevelRun::winDuel(int coins) {
    s_.bonus = coins;
    return {.coins = coins};
}

RunResult LevelRun::win(float secondsPlayed, const PriorResult& prior) {
    RunResult r;
    if (!level_) return r;
    const int len = level_->numberLen;
    const int difficulty = puzzle_ ? puzzle_->difficulty : level_->levelDifficulty;
    r.score = Scoring::levelScore(len, difficulty, secondsPlayed);
    r.highscore = prior.best && (!prior.completed || *prior.best < r.score);
    r.stars = Stars::determineStars(static_cast<float>(r.score), static_cast<float>(Stars::maxScore(len, difficulty)));
    if (!prior.completed) r.coins = Scoring::bonusFor(Random::range(0, 101));
    s_.score = r.score;
    s_.highscore = r.highscore;
    s_.stars = r.stars;
    if (!prior.completed) s_.bonus = r.coins;
    return r;
}

}  // namespace qv
