#include "game/meta/AchievementManager.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Prefs.h"
#include "platform/ServiceIds.h"
#include "platform/ServiceReports.h"

namespace qv {

namespace {
constexpr const char* kAbilityKeys[4] = {"Reveal", "Scout", "Link", "Freeze"};

void unlock(const char* logLine, const char* id) {
    Debug::log(logLine);
    ServiceReports::unlockAchievement(id);
}
}  // namespace

AchievementManager* AchievementManager::attachTo(LevelControl* lc) {
    if (!lc) return nullptr;
    auto* m = lc->gameObject()->addComponent<AchievementManager>();
    m->hookUp(lc);
    return m;
}

void AchievementManager::start() {
    if (!hooked_) hookUp(getComponent<LevelControl>());  // added beside the screen's presenter
}

void AchievementManager::hookUp(LevelControl* lc) {
    if (hooked_ || !lc) return;
    hooked_ = true;
    level_ = lc;
    lc->abilityUsedCallback.add(this, [this](Abilities a) { AbilityUsed(a); });
    lc->levelFinishedCallback.add(this, [this](int n, LevelType t, int len, float taken, int tries, bool done,
                                                bool inspired, int timeLeft, int triesLeft) {
        LevelFinished(n, t, len, taken, tries, done, inspired, timeLeft, triesLeft);
    });
    for (size_t i = 0; i < abilitiesUsed.size(); ++i) abilitiesUsed[i] = Prefs::getInt(kAbilityKeys[i], 0) == 1;
}

void AchievementManager::AbilityUsed(Abilities ability) {
    const int i = static_cast<int>(ability);
    if (i < 0 || i >= static_cast<int>(abilitiesUsed.size())) return;  // Stall does not count
    ++usedAbilitiesInSameLevel;
    if (abilitiesUsed[static_cast<size_t>(i)]) return;
    Debug::log("increase abilities used for first time Finished");
    ServiceReports::incrementAchievement(ServiceIds::achievement_ability_learner, 1);
    abilitiesUsed[static_cast<size_t>(i)] = true;
    Prefs::setInt(kAbilityKeys[i], 1);
    Prefs::flush();
}

void AchievementManager::LevelFinished(int levelNumber, LevelType level, int numberLength, float timeTaken, int tries,
                                      bool AlreadyDone, bool inspired, int timeLeft, int triesLeft) {
    // A run the tutorial walked through (its clock held, the guess handed over) proves no speed or luck:
    // it still counts as done, but earns none of the achievements for how it was won.
    const bool skill = !(level_ && level_->run().tutorialRun);
    switch (level) {
        case LevelType::Tutorial:
            unlock("Tutorial Finished", ServiceIds::achievement_quick_learner);
            break;
        case LevelType::Duel:
            unlock("First Duel Finished", ServiceIds::achievement_knock_out);
            if (!AlreadyDone) {
                Debug::log("Increase duels finished");
                ServiceReports::incrementAchievement(ServiceIds::achievement_duel_master, 1);
            }
            break;
        case LevelType::TimeTrial:
            unlock("First TimeTrial Finished", ServiceIds::achievement_faster_than_time);
            if (skill && timeLeft <= 2) unlock("Finished Last two seconds Finished", ServiceIds::achievement_last_second);
            break;
        case LevelType::Steps:
            unlock("First Tries Finished", ServiceIds::achievement_smart_steps);
            if (skill && triesLeft <= 1) unlock("One try left Finished", ServiceIds::achievement_last_step);
            break;
        case LevelType::TimedCheckPoints:
            unlock("First CheckPoints Finished", ServiceIds::achievement_agile_racer);
            break;
        case LevelType::TimedDuel:
            if (skill && !inspired) unlock("Finish Timed duel before time Finished", ServiceIds::achievement_cut_the_way);
            break;
    }
    if (skill && numberLength == 2 && timeTaken < 10.5f && usedAbilitiesInSameLevel == 0)
        unlock("two numbers in less than 10 seconds without abilities Finished", ServiceIds::achievement_lightning_speed);
    if (skill && tries == 1 && usedAbilitiesInSameLevel == 0)
        unlock("in one try without abilities Finished", ServiceIds::achievement_lucky_guess);
    if (levelNumber == 90) unlock("game Finished", ServiceIds::achievement_ultimate_racer);
    if (skill && usedAbilitiesInSameLevel == 2)
        unlock("two abilities in  same level Finished", ServiceIds::achievement_ability_master);
    usedAbilitiesInSameLevel = 0;
}

}  // namespace qv
