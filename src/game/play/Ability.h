#pragma once
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "game/play/LevelControl.h"
#include "ui/Color.h"
#include "game/play/LevelPart.h"

namespace qv {

class KitButton;
class Text;

// One ability button of the level screen: shows the stock left, accepts or refuses a press, starts the
// ability's effect, spends one unit, saves the profile and tells the level (and an online peer).
class Ability : public LevelPart {
public:
    using LevelPart::LevelPart;
    using Abilities = qv::Abilities;

    Ref<KitButton> AbilityButton;  // its interactable state follows isEnabled
    float coolDown = 0;            // seconds before a re-usable button comes back
    bool reusable = false;        // false: one use per level screen
    bool isEnabled = true;
    Abilities ability = Abilities::Reveal;
    Ref<Text> amountLeft;  // the stock badge
    Ref<GameObject> snowSpawnPoint, scoutSpawnPoint, linkSpawnPoint;
    GameObject::Prefab freezeEffect, revealEffect, scoutEffect, linkEffect;
    // The "+1" of Stall; the level controller's checkpoint "+N" and its spawn point when unset.
    GameObject::Prefab checkpointsTimeAddEffect;
    Ref<GameObject> checkpointsTimeAddEffectSpawnPoint;

    // The button's press.
    void abilityClick();
    // Sets isEnabled and the button's interactable state; nothing without a button.
    void abilityEnabled(bool status);
    // More than `count` positions of the board are not yet found (pinned with the hidden digit).
    bool NumbersNotFoundMoreThan(int count) const;
    void reveal();
    // Shows `digit` in place at `pos` (the revealed digit).
    void revealAt(int pos, int digit);
    void scout();
    void createlink();
    void linkAt(int first, int second, int difference);
    void freezeLevel();
    // Horizontal offset of block n's centre from the board's centre, on a board of 100-unit blocks.
    static float calculateLinkPosition(int n);

    // The stock badge's text for a stock: the number, or "99+" from 100 up.
    static std::string stockText(int units);
    static const char* nameOf(Abilities a);
    // How an ability is drawn wherever it shows (level screen, shop, help, rewards): its icon in its own
    // colour on a disc; Freeze is ice on deep ice.
    struct Look {
        const char* icon;
        Color tint;
        Color disc;
    };
    static Look lookOf(Abilities a);
    const char* kindName() const override { return "Ability"; }

protected:
    void start() override;
    void update() override;

private:
    Task revealAnimFinished(int n, int digit);
    Task waitToScout(Ref<GameObject> visual);
    Task setLinkAnimFinished(int first, int second, int difference);
    // After a use: the unit spent (when `spend`), the cool-down, the save, the listeners.
    void used(bool spend);
    void askReferee();
    // Positions of the board the abilities work on.
    int workedLength() const;
    Task stall();
    Task CoolDownTimer();
    // A uniformly drawn unfound position other than `except`, or -1 when there is none.
    int drawUnfound(int except) const;
    bool found(int i) const;
    void showStock();
};

}  // namespace qv
