#include "game/meta/GameRecorder.h"

#include "engine/Debug.h"
#include "engine/Time.h"
#include "game/meta/DailyChallenge.h"
#include "game/meta/StatsStore.h"
#include "game/play/CodesLeft.h"
#include "game/play/Feedback.h"
#include "game/rules/GameUtils.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "platform/GameServices.h"

namespace qv {

void GameRecorder::awake() { setInstance(this); }

void GameRecorder::onDestroy() {
    if (instance() == this) setInstance(nullptr);
}

void GameRecorder::follow(Feedback* feedback) {
    if (!feedback) return;
    feedback->_guessScoredCallback.add(this, [this](std::string digits, int correct, int misplaced) {
        onGuess(digits, correct, misplaced);
    });
}

std::string GameRecorder::modeOfCurrentLevel() {
    auto lvl = levelManager().currentLevel;
    if (!lvl) return {};
    if (lvl->levelName == "PVP") return "Online";
    if (levelManager().currentPuzzle) return "Puzzle";
    if (lvl->levelName == DailyChallenge::kLevelName) return DailyChallenge::kMode;
    return toString(lvl->type);
}

void GameRecorder::onGuess(const std::string& digits, int correct, int misplaced) {
    if (ended) return;
    reveals_.poll(guesses.size(), presenter());  // what showed before this guess, even within its frame
    auto list = GameUtils::convertNumberStringToList(digits);
    if (!list) return;
    guesses.push_back({*list, correct, misplaced});
    if (CodesLeft::settingOn()) assisted = true;
    // The day's one attempt is used from its first guess on: leaving now counts as a lost game.
    if (!dailyDay.empty() && dailyId.empty()) {
        StatsStore* store = StatsStore::get();
        auto id = DailyChallenge::begin(store->stats(), dailyDay, DailyChallenge::nowSeconds(), assisted);
        if (!id) {
            Debug::logWarning("Daily challenge " + dailyDay + " was played already; this run is not booked");
            dailyDay.clear();
            return;
        }
        dailyId = *id;
        store->keep(dailyId);
        store->syncCloud();
    }
}

void GameRecorder::update() {
    if (CodesLeft::settingOn()) assisted = true;
    if (!ended) reveals_.poll(guesses.size(), presenter());
    LevelControl* c = presenter();
    if (!c || ended || !c->run().alreadyFinished) return;
    finish();
}

void GameRecorder::finish() {
    ended = true;
    LevelControl* c = presenter();
    auto lvl = levelManager().currentLevel;
    if (!c || !lvl) return;
    // A refereed duel is won as its server decided it (a forfeit too), whatever the boards show.
    won = c->run().won || c->run().partyLeft || c->run().digitsGuessed[0] == lvl->numberLen;
    seconds = c->run().levelStarted ? std::max(0.0f, Time::time() - c->run().timeLevelStarted) : 0.0;
    if (dailyOnServer && serverSeconds) seconds = *serverSeconds;  // the time the board ranks
    StatsStore* store = StatsStore::get();
    const int64_t now = DailyChallenge::nowSeconds();
    const int count = static_cast<int>(guesses.size());

    if (lvl->levelName == DailyChallenge::kLevelName) {
        if (dailyDay.empty()) return;  // an attempt of a day already played: nothing to book
        if (dailyId.empty()) {
            // Given up before the first guess: the attempt still counts.
            auto id = DailyChallenge::begin(store->stats(), dailyDay, now, assisted);
            if (!id) return;
            dailyId = *id;
        }
        DailyChallenge::finish(store->stats(), dailyId, won, count, seconds, now, assisted);
        gameId = dailyId;
        store->keep(dailyId);
        store->syncCloud();
        if (dailyOnServer && !won) concedeOnServer();
        else if (won && !dailyOnServer) submitDaily();
        return;
    }

    GameRecord g;
    g.mode = modeOfCurrentLevel();
    g.won = won;
    g.guesses = count;
    g.seconds = seconds;
    g.at = now;
    g.length = lvl->numberLen;
    g.assisted = assisted;
    g.tutorial = c->run().tutorialRun;
    g.level = lvl->levelName;
    gameId = store->book(g);
}

void GameRecorder::submitDaily() {
    auto* gs = GameServices::instance();
    if (!gs || !gs->isSignedIn()) return;
    gs->submitScore(DailyChallenge::leaderboardId(dailyDay),
                    DailyChallenge::leaderboardScore(static_cast<int>(guesses.size()), seconds),
                    [day = dailyDay](GameServices::Status s) {
                        if (s != GameServices::Status::Success) Debug::log("Daily board " + day + ": score not taken");
                    });
}

// A give-up ends the server's attempt too, which then tells the number for the card.
void GameRecorder::concedeOnServer() {
    auto* gs = GameServices::instance();
    if (!gs || !gs->isSignedIn()) return;
    gs->dailyConcede(dailyDay, [](const GameServices::DailyAnswer& a) {
        auto lvl = levelManager().currentLevel;
        if (!a.ended || a.number.empty() || !lvl || lvl->levelName != DailyChallenge::kLevelName) return;
        std::vector<int> digits;
        for (char ch : a.number) digits.push_back(ch - '0');
        lvl->setSecretNumber(digits);
    });
}

ReviewInput GameRecorder::reviewInput() const {
    ReviewInput in = CodesLeft::priorOfCurrentLevel();
    auto lvl = levelManager().currentLevel;
    if (!lvl) return in;
    in.guesses = guesses;
    in.reveals = reveals_.reveals();
    if (static_cast<int>(lvl->secretNumber.size()) == in.length) in.hidden = lvl->secretNumber;
    return in;
}

std::string GameRecorder::shareText() const {
    std::vector<std::array<int, 2>> lines;
    for (const ReviewGuess& g : guesses) lines.push_back({g.correct, g.misplaced});
    auto lvl = levelManager().currentLevel;
    return DailyChallenge::shareText(dailyDay, lines, lvl ? lvl->numberLen : 0);
}

}  // namespace qv
