/*
 * Fills the race area with two progress lanes and, for duel levels, prepares the opponent's side
 * of the screen. The lanes and their fill effect are handed to a GameProgress component on the
 * race area, whatever the level type. A duel also gets a solver host on the root and an AiHolder
 * under the info area. The holder receives two panel factories, one for a computer opponent and
 * one for an online one, and its create() is called once both are set. The computer's panel
 * carries its own factories for the guess cards, which are given the effects layer instead of the
 * panel.
 */
#include "game/play/AiController.h"
#include "game/ai/AiPlayer.h"
#include "game/play/GameProgress.h"
#include "game/ai/SolverHost.h"
#include "game/meta/RemoteSettingsManager.h"
#include "game/play/HistoryLine.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "scenes/level/LevelScreen.h"
#include "ui/ParticleEffect.h"
#include "ui/ProgressBar.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv {

namespace {
// The trailing empty string covers a value outside the three cases, so the panel's name would then
// read just "CPU · ".
const char* difficultyName(Difficulty d) {
    switch (d) {
        case Difficulty::Easy: return "Easy";
        case Difficulty::Normal: return "Normal";
        case Difficulty::Hard: return "Hard";
    }
    return "";
}

// Anything that is neither Easy nor Normal takes the danger colour, so Hard needs no test of its
// own.
Color difficultyColor(Difficulty d) {
    return d == Difficulty::Easy ? palette::easy : d == Difficulty::Normal ? palette::normal : palette::danger;
}

// One lane of the race: a caption, the bar and the finish flag.
ProgressBar* lane(GameObject* parent, const std::string& name, const std::string& caption, float y, Color fill,
                  Image** racer, const std::string& racerIcon) {
    auto* row = GameObject::create(name, parent);
    // Lanes are 64 high: the one placed at 24 ends at 88, which leaves a gap of 8 before the one
    // at 96.
    row->rect.setBox(0, y, 1080, 64);
    auto* cap = widgets::label(row, "Caption", caption, 36, true, palette::textDim);
    cap->gameObject()->rect.setBox(40, 0, 110, 64);
    cap->halign = HAlign::Left;
    auto* barObj = GameObject::create("Bar", row);
    barObj->rect.setBox(160, 14, 780, 36);
    auto* bar = barObj->addComponent<ProgressBar>();
    bar->fillColor = fill;
    // Half of the bar's height of 36, which makes its ends fully round.
    bar->radius = 18;
    auto* ic = widgets::icon(row, "Racer", racerIcon, fill);
    ic->gameObject()->rect.setBox(960, 4, 56, 56);
    // The icon is handed back only on request; the player's lane passes null because nothing
    // changes its flag later.
    if (racer) *racer = ic;
    return bar;
}

// The feedback card that shows the computer's guess for a moment, over the computer's own panel: the
// player's history and the clock stay in view.
GameObject* feedbackCard(GameObject* parent, const std::string& name, bool super) {
    constexpr float w = 740, h = 196;
    auto* card = widgets::panel(parent, name, super ? palette::danger : palette::raised);
    card->rect.setBox(20, 322, w, h);
    auto* title = widgets::label(card, "Title", super ? "SUPER CPU" : "CPU GUESS", 34, true, super ? palette::text : palette::textDim);
    title->gameObject()->rect.setBox(0, 8, w, 46);
    auto* line = HistoryLine::build(card, "Line", w - 60, 128, 64);
    // The line ends at 56 + 128 = 184, 12 short of the card's height of 196.
    line->rect.setBox(30, 56, w - 60, 128);
    auto* view = card->addComponent<UIView>();
    view->showAnim = UIView::Anim::Scale;
    view->hideAnim = UIView::Anim::Fade;
    view->autoHideAfter = 1.4f;
    return card;
}
}  // namespace

void buildRaceAndOpponent(LevelScreen& s) {
    auto lvl = s.ctx.levels().currentLevel;
    const bool duel = lvl && LevelControl::isDuelType(lvl->type);

    auto* race = s.race->addComponent<GameProgress>(s.control);
    Image* racer = nullptr;
    race->slPlayer = lane(s.race, "PlayerLane", "YOU", 24, palette::accent, nullptr, "flag");
    race->slOpponent = lane(s.race, "OpponentLane", s.online ? "OPP" : "CPU", 96, palette::danger, &racer, s.online ? "avatar" : "robot");
    // Only an online race replaces these two icon names; against the computer GameProgress keeps
    // the ones it already has.
    if (s.online) race->unfrozenRacer = "avatar", race->frozenRacer = "ice";
    race->opponent = s.race->findChild("OpponentLane");
    race->racerSprite = racer;
    auto* fx = GameObject::create("FillEffect", s.race);
    auto* pe = fx->addComponent<ParticleEffect>();
    pe->kind = ParticleEffect::Kind::Fireworks;
    pe->playOnStart = false;
    pe->loop = false;
    pe->duration = 0.3f;
    race->fillEffect = pe;

    // Other level types stop here with the race lanes built, but without a solver host or an
    // opponent holder.
    if (!duel) return;
    auto* solver = s.root->addComponent<SolverHost>();
    if (const RemoteSettingsManager* tuning = s.ctx.tuning()) {
        solver->normalAi = tuning->normalAi;
        solver->hardAi = tuning->hardAi;
    }
    GameObject* effects = s.effects;
    auto* holderObj = GameObject::create("AiHolder", s.info);
    auto* holder = holderObj->addComponent<AiHolder>();
    // The holder keeps this factory after the function returns, so it captures copies and a Ref to
    // the control, never the LevelScreen reference itself.
    holder->AiPanel = [effects, ctx = s.ctx, presenter = Ref<LevelControl>(s.control)](GameObject* parent) {
        auto* panel = widgets::panel(parent, "AiPanel", palette::panel);
        panel->rect.setBox(30, 20, 720, 160);
        auto* avatarBg = widgets::panel(panel, "Avatar", palette::raised, 999);
        avatarBg->rect.setBox(20, 20, 120, 120);
        auto* avatar = widgets::icon(avatarBg, "Picture", "robot", palette::text);
        avatar->gameObject()->rect.stretch(18, 18, 18, 18);
        auto level = ctx.levels().currentLevel;
        // Read when the panel is built, not when the factory is stored; with no current level it
        // falls back to Easy.
        const Difficulty d = level ? level->aiDifficulty : Difficulty::Easy;
        auto* name = widgets::label(panel, "Name", std::string("CPU · ") + difficultyName(d), 36, true, difficultyColor(d));
        name->gameObject()->rect.setBox(160, 12, 540, 50);
        name->halign = HAlign::Left;
        auto* last = HistoryLine::build(panel, "LastGuess", 540, 80, 48);
        last->rect.setBox(160, 66, 540, 80);
        panel->addComponent<AiPlayer>();
        auto* ctl = panel->addComponent<AiController>(presenter.get());
        ctl->avatar = avatar;
        ctl->lastGuess = last;
        ctl->feedbackLayer = effects;
        ctl->AiFeedback = [](GameObject* p) { return feedbackCard(p, "AiFeedback", false); };
        ctl->SuperAiFeedback = [](GameObject* p) { return feedbackCard(p, "SuperAiFeedback", true); };
        return panel;
    };
    holder->OpponentPanel = [presenter = Ref<LevelControl>(s.control)](GameObject* parent) {
        return buildOpponentPanel(parent, presenter.get());
    };
    // The duel screen never hands the match to the computer, even before anyone has connected.
    if (s.online) holder->AiPanel = holder->OpponentPanel;
    // Must stay last: by now the solver host has its settings, both factories are set, and an
    // online screen has had its computer factory replaced.
    holder->create();
}

}  // namespace qv
