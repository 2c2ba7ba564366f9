/*
 * Builds the level screen for a normal level, a puzzle or an online duel; the entry points at the
 * end differ only in the two flags they pass. The shared build makes sure a level is current, lays
 * out empty areas and the level control, then passes one LevelScreen through the area builders.
 * Builders find their parents in that struct and can add to it, so the order of calls matters.
 */
#include "engine/Debug.h"
#include "game/play/ClockTicker.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/rules/OnlineDuel.h"
#include "scenes/level/LevelScreen.h"
#include "ui/Widgets.h"

namespace qv {

void registerRunInspection(LevelControl* presenter);

namespace {
GameObject* area(GameObject* parent, const std::string& name, float y, float h) {
    auto* o = GameObject::create(name, parent);
    o->rect.setBox(0, y, 1080, h);
    return o;
}

// The clock and the try counter share a look: an icon and a big tabular number in a pill.
GameObject* counter(GameObject* parent, const std::string& name, const std::string& iconName) {
    auto* o = widgets::panel(parent, name, palette::raised, 60);
    // Centred 170 left of the parent's right edge and 260 wide, so the pill keeps a margin of 170
    // - 130 = 40.
    o->rect.anchorAt(1, 0.5f, 260, 120, -170, 0);
    auto* ic = widgets::icon(o, "Icon", iconName, palette::accent);
    ic->gameObject()->rect.setBox(24, 24, 72, 72);
    auto* t = widgets::label(o, "Value", "", 64, true);
    t->gameObject()->rect.setBox(100, 0, 140, 120);
    return o;
}

void build(const ScreenContext& ctx, bool puzzle, bool online) {
    LevelManager& levels = ctx.levels();
    levels.initializeLevels();
    // A level that is already current is kept; the fallbacks only cover a screen opened without
    // one.
    if (online && !levels.currentLevel) {
        Debug::logWarning("Duel screen opened without a level; making the duel level");
        levels.customLevel("PVP", OnlineDuel::kDigits, LevelType::Duel, OnlineDuel::kTurnSeconds);
    } else if (!levels.currentLevel) {
        Debug::logWarning("Level screen opened without a level; showing LEVEL0");
        levels.nextLevel(0);
    }
    LevelScreen s(ctx);
    s.puzzle = puzzle;
    s.online = online;
    s.root = widgets::screenRoot("LevelScreen");
    // The strips tile the 1920 height without gaps, each starting where the last ends (1180 + 240
    // = 1420), so changing one height means moving all those below.
    s.topBar = area(s.root, "TopBar", 0, 160);
    s.race = area(s.root, "Race", 160, 160);
    s.info = area(s.root, "Info", 320, 200);
    s.counterHolder = GameObject::create("CounterHolder", s.info);
    s.history = area(s.root, "History", 520, 660);
    s.board = area(s.root, "Board", 1180, 240);
    s.abilities = area(s.root, "Abilities", 1420, 120);
    s.numpad = area(s.root, "Numpad", 1540, 380);
    s.effects = GameObject::create("Effects", s.root);
    s.panel = GameObject::create("Panel", s.root);

    auto* controlObj = GameObject::create("LevelControl", s.root);
    s.control = controlObj->addComponent<LevelControl>();
    registerRunInspection(s.control);

    auto* counters = s.counterHolder->addComponent<SetLevelCounters>();
    // The callback outlives this function's local s, so it captures its own Ref to the control.
    counters->clockPrefab = [presenter = Ref<LevelControl>(s.control)](GameObject* parent) {
        auto* o = counter(parent, "Clock", "clock");
        o->addComponent<ClockTicker>(presenter.get());
        return o;
    };
    counters->stepsPrefab = [presenter = Ref<LevelControl>(s.control)](GameObject* parent) {
        auto* o = counter(parent, "Steps", "steps");
        o->addComponent<StepCounter>(presenter.get());
        return o;
    };
    // Called only once both prefabs are set.
    counters->create();

    buildRaceAndOpponent(s);
    buildHistoryArea(s);
    buildBoardAndNumpad(s);
    buildLevelOverlays(s);
    buildAbilitiesArea(s);
    // Runs after the overlays, as its number row sits on the pre-level card.
    buildSecretChoice(s);
    buildBannerArea(s);
    if (online) buildOnlineAreas(s);
    buildNotesAndAssist(s);
}
}  // namespace

void buildLevelScene(const ScreenContext& ctx) { build(ctx, false, false); }
void buildPuzzleScene(const ScreenContext& ctx) { build(ctx, true, false); }
void buildMultiplayerMatch(const ScreenContext& ctx) { build(ctx, false, true); }

}  // namespace qv
