#include "game/play/Ability.h"

#include <vector>

#include "game/play/EffectFlight.h"
#include "game/play/AnswerScript.h"
#include "game/play/Block.h"
#include "engine/Debug.h"
#include "engine/Random.h"
#include "game/profile/Player.h"
#include "game/profile/SaveRequest.h"
#include "game/rules/DuelLink.h"
#include "game/rules/LevelManager.h"
#include "game/sound/AudioManager.h"
#include "ui/KitButton.h"
#include "ui/Text.h"
#include "ui/UIView.h"

namespace qv {

namespace {
int stockOf(Abilities a) {
    Player* pl = Player::instance();
    const auto i = static_cast<size_t>(a);
    return pl && i < pl->abilities().size() ? pl->abilities()[i] : 0;
}

void sendToPeer(Abilities a) {
    if (LevelControl::duelIsConnected() && !LevelControl::duelIsRobot())
        DuelLink::instance()->sendAbilityUsed(static_cast<int>(a));
}
}  // namespace

std::string Ability::stockText(int units) { return units >= 100 ? "99+" : std::to_string(units); }

const char* Ability::nameOf(Abilities a) {
    switch (a) {
        case Abilities::Reveal: return "Reveal";
        case Abilities::Scout: return "Scout";
        case Abilities::Link: return "Link";
        case Abilities::Freeze: return "Freeze";
        case Abilities::Stall: return "Stall";
    }
    return "";
}

Ability::Look Ability::lookOf(Abilities a) {
    switch (a) {
        case Abilities::Reveal: return {"eye", palette::accent, palette::raised};
        case Abilities::Scout: return {"search", palette::correct, palette::raised};
        case Abilities::Link: return {"link", palette::misplaced, palette::raised};
        case Abilities::Freeze: return {"snowflake", palette::ice, palette::iceDeep};
        case Abilities::Stall: return {"hourglass", palette::coins, palette::raised};
    }
    return {"gift", palette::accent, palette::raised};
}

float Ability::calculateLinkPosition(int n) {
    auto lvl = levelManager().currentLevel;
    const float len = lvl ? static_cast<float>(lvl->numberLen) : 0.0f;
    return 50 - 100 * (len * 0.5f - static_cast<float>(n));
}

void Ability::showStock() {
    if (amountLeft) amountLeft->setText(stockText(stockOf(ability)));
}

void Ability::start() {
    if (AbilityButton) {
        Ref<Ability> self(this);
        AbilityButton->onClick.add(this, [self] {
            if (self) self->abilityClick();
        });
    }
    showStock();
}

void Ability::update() {
    showStock();
    Player* pl = Player::instance();
    if (isEnabled && (stockOf(ability) <= 0 || !pl || pl->completedLevels().empty())) abilityEnabled(false);
}

void Ability::abilityEnabled(bool status) {
    if (!AbilityButton) return;
    isEnabled = status;
    AbilityButton->interactable = status;
    AbilityButton->setKitEnabled(status);
}

bool Ability::found(int i) const {
    const AnswerScript* board = AnswerScript::instance();
    auto lvl = levelManager().currentLevel;
    if (!board || !lvl) return false;
    const auto k = static_cast<size_t>(i);
    if (k >= board->guess.size() || !board->pinned[k]) return false;
    // In a refereed duel the number is not on this device: a place the server revealed stays fixed.
    if (lvl->secretNumber.empty()) return board->permanent[k];
    return k < lvl->secretNumber.size() && board->guess[k] == lvl->secretNumber[k];
}

int Ability::workedLength() const {
    const AnswerScript* board = AnswerScript::instance();
    auto lvl = levelManager().currentLevel;
    if (!board || !lvl) return 0;
    // Only positions that both the board and the hidden number have can be worked on (a refereed duel's
    // number is the server's: every position of the board).
    const int number = lvl->secretNumber.empty() && LevelControl::duelIsRefereed() ? lvl->numberLen : static_cast<int>(lvl->secretNumber.size());
    return std::min({lvl->numberLen, board->length(), number});
}

bool Ability::NumbersNotFoundMoreThan(int count) const {
    const int len = workedLength();
    int unfound = 0;
    for (int i = 0; i < len; ++i) unfound += found(i) ? 0 : 1;
    return unfound > count;
}

int Ability::drawUnfound(int except) const {
    const int len = workedLength();
    // Uniform over the unfound positions, drawn once: the same odds as redrawing until one is unfound.
    std::vector<int> open;
    for (int i = 0; i < len; ++i)
        if (i != except && !found(i)) open.push_back(i);
    if (open.empty()) return -1;
    return open[static_cast<size_t>(Random::range(0, static_cast<int>(open.size())))];
}

void Ability::abilityClick() {
    if (!isEnabled) {
        AudioManager::PlaySound("Disabled.wav");
        return;
    }
    LevelControl* lc = presenter();
    // Outside the player's turn, and once the run is decided, a press does nothing (no unit is lost).
    if (!lc || lc->run().playerTurn != 0 || lc->run().alreadyFinished) return;
    if (LevelControl::duelIsRefereed() && ability <= Abilities::Link) return askReferee();
    AudioManager::dimMusic(3);
    bool spend = true;
    switch (ability) {
        case Abilities::Reveal:
            if (!NumbersNotFoundMoreThan(0)) {
                spend = false;
                break;
            }
            AudioManager::PlaySound("Reveal");
            sendToPeer(ability);
            reveal();
            break;
        case Abilities::Scout:
            AudioManager::PlaySound("Scout");
            sendToPeer(ability);
            scout();
            break;
        case Abilities::Link:
            if (!NumbersNotFoundMoreThan(1)) {
                spend = false;
                break;
            }
            AudioManager::PlaySound("Link");
            createlink();
            sendToPeer(ability);
            break;
        case Abilities::Freeze:
            AudioManager::PlaySound("Freeze");
            sendToPeer(ability);
            freezeLevel();
            break;
        case Abilities::Stall: startCoroutine(stall()); break;
    }
    used(spend);
}

void Ability::used(bool spend) {
    if (spend) {
        if (Player* pl = Player::instance()) pl->useAbility(static_cast<size_t>(ability), Player::Save::Later);  // saved below
        abilityEnabled(false);
        if (reusable) startCoroutine(CoolDownTimer());
    }
    SaveRequest::SaveData();
    if (LevelControl* c = presenter(); c && !c->abilityUsedCallback.empty()) c->abilityUsedCallback.invoke(ability);
    if (!isEnabled) AudioManager::PlaySound("Disabled.wav");
}

// Reveal, Scout and Link in a refereed duel: the server answers from the opponent's number, and the unit
// is spent only when it did (it refuses a second use in one duel).
void Ability::askReferee() {
    if ((ability == Abilities::Reveal && !NumbersNotFoundMoreThan(0)) || (ability == Abilities::Link && !NumbersNotFoundMoreThan(1))) {
        used(false);
        return;
    }
    std::vector<int> held;
    for (int i = 0; i < workedLength(); ++i)
        if (found(i)) held.push_back(i);
    abilityEnabled(false);  // one question at a time
    Ref<Ability> self(this);
    DuelLink::instance()->askAbility(static_cast<int>(ability), held, [self](std::vector<int> v) {
        if (!self) return;
        const Abilities a = self->ability;
        const bool fits = a == Abilities::Scout ? !v.empty() : v.size() == (a == Abilities::Reveal ? 2u : 3u);
        if (!fits) {
            Debug::log(std::string("The referee refused ") + nameOf(a));
            self->abilityEnabled(true);
            AudioManager::PlaySound("Disabled.wav");
            return;
        }
        self->abilityEnabled(true);
        AudioManager::dimMusic(3);
        AudioManager::PlaySound(nameOf(a));
        if (a == Abilities::Reveal) self->revealAt(v[0], v[1]);
        if (a == Abilities::Scout) {
            if (auto lvl = levelManager().currentLevel) lvl->scoutedDigits = v;
            self->scout();
        }
        if (a == Abilities::Link) self->linkAt(v[0], v[1], v[2]);
        self->used(true);
    });
}

void Ability::reveal() {
    const int pos = drawUnfound(-1);
    auto lvl = levelManager().currentLevel;
    if (pos < 0 || !lvl || static_cast<size_t>(pos) >= lvl->secretNumber.size()) return;
    revealAt(pos, lvl->secretNumber[static_cast<size_t>(pos)]);
}

void Ability::revealAt(int pos, int digit) {
    AnswerScript* board = AnswerScript::instance();
    if (revealEffect && board)
        if (Block* b = board->getBlockNumber(pos))
            if (GameObject* fx = GameObject::instantiate(revealEffect, b->gameObject())) GameObject::destroy(fx, 5);
    startCoroutine(revealAnimFinished(pos, digit));
}

Task Ability::revealAnimFinished(int n, int digit) {
    auto lvl = levelManager().currentLevel;
    AnswerScript* board = AnswerScript::instance();
    const auto i = static_cast<size_t>(n);
    if (!lvl || !board || n < 0 || i >= board->guess.size() || digit < 0 || digit > 9) co_return;
    board->guess[i] = digit;
    board->pinned[i] = true;
    board->permanent[i] = true;
    co_await waitForSeconds(2);
    board = AnswerScript::instance();
    if (!board) co_return;
    if (lvl->type == LevelType::TimedCheckPoints) {
        if (LevelControl* c = presenter()) c->Checkpoint(n);
    } else {
        board->CheckPointEffect(n, true);
    }
    const int partner = board->ActivateLink(digit, n);
    if (partner >= 0 && static_cast<size_t>(partner) < board->pinned.size()) {
        board->pinned[static_cast<size_t>(partner)] = true;
        board->permanent[static_cast<size_t>(partner)] = true;
    }
}

void Ability::scout() {
    GameObject* fx = scoutEffect ? GameObject::instantiate(scoutEffect, scoutSpawnPoint.get()) : nullptr;
    startCoroutine(waitToScout(fx));
}

Task Ability::waitToScout(Ref<GameObject> visual) {
    co_await waitForSeconds(3);
    if (visual) {
        if (auto* v = visual->getComponent<UIView>())
            v->hide();
        GameObject::destroy(visual.get(), 2);
    }
    if (LevelControl* c = presenter()) c->markScouted();
}

void Ability::createlink() {
    const int first = drawUnfound(-1);
    const int second = first < 0 ? -1 : drawUnfound(first);
    auto lvl = levelManager().currentLevel;
    const auto a = static_cast<size_t>(first), b = static_cast<size_t>(second);
    if (first < 0 || second < 0 || !lvl || a >= lvl->secretNumber.size() || b >= lvl->secretNumber.size()) return;
    linkAt(first, second, lvl->secretNumber[a] - lvl->secretNumber[b]);
}

void Ability::linkAt(int first, int second, int difference) {
    AnswerScript* board = AnswerScript::instance();
    if (linkEffect) {
        for (int pos : {first, second}) {
            GameObject* fx = GameObject::instantiate(linkEffect, linkSpawnPoint.get());
            if (!fx) continue;
            if (auto* flight = fx->getComponent<EffectFlight>(); flight && board) {
                // Over the block: the row's middle plus the block's offset, counted in block pitches.
                Block* b = board->getBlockNumber(pos);
                Block* b0 = board->getBlockNumber(0);
                Block* b1 = board->getBlockNumber(1);
                if (b && b0) {
                    const Rect r0 = b0->gameObject()->rect.world;
                    const float pitch = b1 ? b1->gameObject()->rect.world.x - r0.x : r0.w;
                    const float middle = r0.x + (pitch * static_cast<float>(board->length() - 1) + r0.w) / 2;
                    const Rect rb = b->gameObject()->rect.world;
                    flight->flyTo({middle + calculateLinkPosition(pos) / 100 * pitch, rb.y + rb.h * 0.42f});
                }
            }
            GameObject::destroy(fx, 3);
        }
    }
    startCoroutine(setLinkAnimFinished(first, second, difference));
}

Task Ability::setLinkAnimFinished(int first, int second, int difference) {
    co_await waitForSeconds(2);
    AnswerScript* board = AnswerScript::instance();
    if (!board || first < 0 || second < 0 || first >= board->length() || second >= board->length()) co_return;
    board->setLink(first, second, difference);
}

void Ability::freezeLevel() {
    if (LevelControl* c = presenter()) c->freezeAbilityInvoke();
    if (freezeEffect)
        if (GameObject* fx = GameObject::instantiate(freezeEffect, snowSpawnPoint.get())) GameObject::destroy(fx, 3);
}

Task Ability::stall() {
    AudioManager::PlaySound("Correct");
    LevelControl* lc = presenter();
    const auto& prefab = checkpointsTimeAddEffect ? checkpointsTimeAddEffect : lc ? lc->checkpointsTimeAddEffect : GameObject::Prefab{};
    GameObject* spawn = checkpointsTimeAddEffectSpawnPoint ? checkpointsTimeAddEffectSpawnPoint.get()
                        : lc                               ? lc->checkpointsTimeAddEffectSpawnPoint.get()
                                                           : nullptr;
    if (prefab)
        if (GameObject* fx = GameObject::instantiate(prefab, spawn)) {
            if (auto* t = fx->getComponentInChildren<Text>(true)) t->setText("+1");
            GameObject::destroy(fx, 0.7);
        }
    co_await waitForSeconds(0.7);
    lc = presenter();
    if (!lc) co_return;
    lc->addTry();
}

Task Ability::CoolDownTimer() {
    co_await waitForSeconds(coolDown);
    abilityEnabled(true);
}

}  // namespace qv
