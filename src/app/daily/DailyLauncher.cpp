#include "app/daily/DailyLauncher.h"

#include "app/navigation/PreviousSceneLoader.h"
#include "engine/Debug.h"
#include "engine/SceneManager.h"
#include "game/meta/DailyChallenge.h"
#include "game/meta/GameRecorder.h"
#include "game/meta/StatsStore.h"
#include "game/play/LevelControl.h"
#include "game/popups/PopupManager.h"
#include "game/rules/LevelManager.h"
#include "game/sound/AudioManager.h"
#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"

namespace qv {

std::string DailyLauncher::playedMessage(const std::string& d) {
    std::string result;
    if (const GameRecord* g = StatsStore::get()->stats().daily(d)) {
        if (g->won)
            result = "Solved in " + std::to_string(g->guesses) + (g->guesses == 1 ? " guess. " : " guesses. ");
        else
            result = "Not solved. ";
    }
    return "Today's challenge is done. " + result + "A new number comes at 00:00 UTC.";
}

namespace {

void showPlayed(const std::string& message) {
    PopupManager::get()->showPopupWithCallbacks(DailyLauncher::kPopup, DailyLauncher::kPlayedTitle, message, {"OK"},
                                               {"OK"}, {nullptr}, -1);
}

std::vector<int> digitsOf(const std::string& text) {
    std::vector<int> out;
    for (char ch : text) out.push_back(ch - '0');
    return out;
}

// Guesses of the server's daily go to the server, which answers with their counts (and the number once
// the attempt is over).
LevelControl::MarkRemotely markOnServer(const std::string& day) {
    return [day](const std::string& digits, std::function<void(std::optional<LevelControl::ServerMarks>)> answer) {
        GameServices* gs = GameServices::instance();
        if (!gs) return answer(std::nullopt);
        gs->dailyGuess(day, digits, [answer](const GameServices::DailyAnswer& a) {
            if (a.outcome != GameServices::DailyAnswer::Outcome::Ok || a.lines.empty()) {
                Debug::logWarning("Daily guess not taken by the server");
                return answer(std::nullopt);
            }
            LevelControl::ServerMarks m{a.lines.back().correct, a.lines.back().misplaced, {}};
            if (a.ended) {
                m.number = digitsOf(a.number);
                if (GameRecorder* rec = GameRecorder::instance()) rec->serverSeconds = a.seconds;
            }
            answer(m);
        });
    };
}

}  // namespace

void DailyLauncher::openLevel(const std::string& today, int length, bool server,
                              std::vector<GameServices::DailyAnswer::Line> lines) {
    if (MultiPlayerManager* m = MultiPlayerManager::instance()) m->dropRobotDuel();
    run_.day = today;
    run_.onServer = server;
    run_.carried = std::move(lines);
    run_.markRemotely = server ? markOnServer(today) : nullptr;
    // No clock, no step limit, no computer: the level type without any of them, outside the catalogue.
    levelManager().customLevel(DailyChallenge::kLevelName, length, LevelType::Tutorial, 0);
    if (auto lvl = levelManager().currentLevel) lvl->levelDifficulty = DailyChallenge::difficultyFor(static_cast<size_t>(length));
    PreviousSceneLoader::get()->AddCurrentSceneToLoadedScenes();
    AudioManager::StopSound("BGMenus");
    PreviousSceneLoader::get()->sceneToLoad = "LevelScene";
    SceneManager::loadScene("LoadingLevel");
}

std::string DailyLauncher::serverPlayedMessage(const GameServices::DailyAnswer& a) {
    std::string result = "Not solved. ";
    const size_t n = a.lines.size();
    if (a.won) result = "Solved in " + std::to_string(n) + (n == 1 ? " guess. " : " guesses. ");
    return "Today's challenge is done. " + result + "A new number comes at 00:00 UTC.";
}

bool DailyLauncher::open() {
    AudioManager::PlaySound("MenuClick");
    GameServices* gs = GameServices::instance();
    if (gs && gs->isSignedIn() && gs->offersDaily()) {
        // The server's daily: it says the day and the length, and whether this account has played it.
        gs->dailyStart([weak = weak_from_this()](const GameServices::DailyAnswer& a) {
            using O = GameServices::DailyAnswer::Outcome;
            if (a.outcome == O::AlreadyPlayed) return showPlayed(serverPlayedMessage(a));
            const std::shared_ptr<DailyLauncher> self = weak.lock();
            if (!self) return;  // the game's screens were registered anew meanwhile
            if (a.outcome == O::Ok && DailyChallenge::parseDay(a.day) && a.length >= 4 && a.length <= 6)
                return self->openLevel(a.day, a.length, true, a.lines);
            Debug::logWarning("The server's daily did not open; playing the offline one");
            self->openOffline();
        });
        return true;
    }
    return openOffline();
}

bool DailyLauncher::openOffline() {
    const std::string today = DailyChallenge::today();
    StatsStore* store = StatsStore::get();
    if (!DailyChallenge::attemptAllowed(store->stats(), today)) {
        showPlayed(playedMessage(today));
        return false;
    }
    const std::vector<int> number = DailyChallenge::numberFor(today);
    if (number.empty()) {
        Debug::logWarning("No daily number for " + today);
        return false;
    }
    openLevel(today, static_cast<int>(number.size()), false, {});
    return true;
}

}  // namespace qv
