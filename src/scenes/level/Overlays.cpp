#include <algorithm>
#include <cctype>

#include "game/play/ChangeTurn.h"
#include "game/play/PreLevelControl.h"
#include "game/play/PreLevelLabels.h"
#include "engine/Time.h"
#include "game/profile/Player.h"
#include "game/meta/ExtensionVideo.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "game/play/TutorialLink.h"
#include "game/play/RaceStart.h"
#include "scenes/level/EndPanels.h"
#include "scenes/level/LevelScreen.h"
#include "app/navigation/InGameMenu.h"
#include "ui/CanvasGroup.h"
#include "ui/LayoutGroup.h"
#include "ui/ParticleEffect.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// The profile's coins in the top bar, kept current (a win's bonus arrives during the run's end).
class CoinsLabel : public Component {
public:
    Ref<Text> text;
    const char* kindName() const override { return "CoinsLabel"; }

protected:
    void update() override {
        if (Player* pl = Player::instance(); pl && text) text->setText(std::to_string(pl->coins()));
    }
};

// The "+N" of a checkpoint: rises and fades for the short while it lives.
class FloatUp : public Component {
public:
    float speed = 160;  // canvas units per second
    const char* kindName() const override { return "FloatUp"; }

protected:
    void update() override {
        age_ += Time::deltaTime();
        // Screen y grows downwards, so the negative shift moves the label up: after 0.35 s it has
        // risen 56 units.
        gameObject()->rect.anchoredShift.y = -speed * age_;
        // Alpha falls in a straight line to zero at 0.7 s, passing 127 at 0.35 s. The max keeps
        // later frames at zero, since a negative float cannot be converted to uint8_t. Nothing
        // here removes the object.
        if (auto* t = gameObject()->getComponent<Text>()) t->color.a = static_cast<uint8_t>(255 * std::max(0.0f, 1 - age_ / 0.7f));
    }

private:
    float age_ = 0;
};

// A view that starts hidden; nothing under it is blocked while it shows.
UIView* hiddenView(GameObject* o, UIView::Anim show, float showSeconds, float autoHide) {
    auto* g = o->addComponent<CanvasGroup>();
    g->blocksRaycasts = false;
    auto* v = o->addComponent<UIView>();
    v->showAnim = show;
    v->showDuration = showSeconds;
    v->hideAnim = UIView::Anim::Fade;
    v->hideDuration = 0.2f;
    v->autoHideAfter = autoHide;
    // Hidden only after the animations are set, and before any caller can attach to the view's
    // events.
    v->hide(true);
    return v;
}

void buildTopBar(LevelScreen& s, InGameMenu* menu) {
    auto* m = widgets::iconButton(s.topBar, "Menu", "menu");
    m->gameObject()->rect.setBox(30, 25, 110, 110);
    m->onClick.add(menu, [menu] { menu->toggleMenu(); });
    std::string name = s.ctx.levels().currentLevel ? s.ctx.levels().currentLevel->levelName : "";
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    widgets::label(s.topBar, "LevelName", name, 64, true)->gameObject()->rect.setBox(200, 20, 680, 120);
    auto* coins = GameObject::create("CoinsBox", s.topBar);
    coins->rect.setBox(800, 40, 250, 80);
    widgets::icon(coins, "Icon", "coin", palette::coins)->gameObject()->rect.setBox(170, 5, 70, 70);
    auto* t = widgets::label(coins, "Coins", "0", 52, true, palette::coins);
    t->halign = HAlign::Right;
    t->gameObject()->rect.setBox(0, 0, 160, 80);
    coins->addComponent<CoinsLabel>()->text = t;
}

void buildMenu(LevelScreen& s, InGameMenu* menu) {
    auto* root = GameObject::create("InGameMenu", s.root);
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = palette::dim;
    auto* c = widgets::panel(root, "Card", palette::raised);
    c->rect.anchorAt(0.5f, 0.5f, 760, 720);
    widgets::label(c, "Title", "PAUSED", 64, true)->gameObject()->rect.setBox(40, 40, 680, 110);
    // One row of the menu; fn is the InGameMenu method its button calls, so a new entry needs just
    // a new row in the table and room on the card.
    struct Item {
        const char* name;
        const char* caption;
        void (InGameMenu::*fn)();
        bool primary;
    };
    const Item items[] = {{"Resume", "RESUME", &InGameMenu::resume, true},
                          {"Concede", "CONCEDE", &InGameMenu::concede, false},
                          {"Home", "HOME", &InGameMenu::home, false}};
    // The three buttons start at 190, 350 and 510; the last ends at 640 on a card 720 high.
    float y = 190;
    for (const auto& it : items) {
        auto* b = widgets::button(c, it.name, it.caption, it.primary);
        b->gameObject()->rect.setBox(80, y, 600, 130);
        // The method pointer is copied into the handler, because the table is local and gone by
        // the time a button is pressed.
        b->onClick.add(menu, [menu, fn = it.fn] { (menu->*fn)(); });
        y += 160;
    }
    root->setActive(false);
    menu->menu = root;
}

// Keeps an element on the screen band from the top of one area to the bottom of another, wherever those
// are now (the advert strip moves them up), so a result or a turn banner never lies on the history.
class StageBand : public Component {
public:
    // If either area no longer exists, the element keeps the last box it was given.
    Ref<GameObject> from, to;
    const char* kindName() const override { return "StageBand"; }

protected:
    // Runs in the late pass so that it follows moves made in the ordinary update of the same
    // frame.
    void lateUpdate() override {
        if (!from || !to) return;
        // World positions are written below as a local box. That holds for a parent that starts at
        // the screen's top left, as the full-screen effects layer does.
        const float top = from->rect.world.y, bottom = to->rect.world.y + to->rect.world.h;
        // An empty or inverted span, such as areas that have no laid-out size yet, must not
        // replace the starting box.
        if (bottom <= top) return;
        gameObject()->rect.setBox(0, top, 1080, bottom - top);
    }
};

// Attaches a StageBand and also sets a first box from the areas' own offsets, so the element has a
// sensible place before the first late update. With the areas listed in LevelScreen, board to
// board gives y 1180 and height 240, and board to number pad gives 1180 and 740. Both areas must
// share a parent for these offsets to be comparable.
void band(GameObject* o, GameObject* from, GameObject* to) {
    auto* b = o->addComponent<StageBand>();
    b->from = from;
    b->to = to;
    o->rect.setBox(0, from->rect.offsetMin.y, 1080, to->rect.offsetMax.y - from->rect.offsetMin.y);
}

// A turn banner: a band over the board, which takes nothing while the turn changes, and hides itself after
// about 1.2 s. The history and its newest line stay in view.
GameObject* banner(LevelScreen& s, const std::string& name, const std::string& text, Color band, Color ink) {
    // The colour parameter band hides the helper function of the same name, which is why the call
    // below is written with its full scope.
    auto* o = widgets::panel(s.effects, name, band, 0);
    o->getComponent<Image>()->raycastTarget = false;
    widgets::label(o, "Text", text, 88, true, ink);
    ::qv::band(o, s.board, s.board);
    // The 1.2 s is 0.25 s sliding in, 0.75 s standing and the 0.2 s fade set in hiddenView. The
    // turn waits for all of it, so a longer banner also delays play.
    hiddenView(o, UIView::Anim::SlideLeft, 0.25f, 0.75f);
    return o;
}

// A named effect: a large word (and icon) that goes away by itself. A result takes the stage over the board,
// abilities and number pad, which the run's end leaves with nothing to do; a word without an icon (super
// mode, mid-run) only the board's band. The feedback card and the history stay readable beside it.
GameObject* effect(LevelScreen& s, const std::string& name, const std::string& text, const std::string& icon, Color color,
                   float seconds) {
    auto* o = GameObject::create(name, s.effects);
    // An empty icon name is the switch between the two layouts: it selects the lower edge here,
    // leaves out the backdrop and icon, and centres the word.
    band(o, s.board, icon.empty() ? s.board : s.numpad);
    if (!icon.empty()) {
        auto* back = widgets::panel(o, "Backdrop", palette::bgTop, 36);
        back->rect.stretch(24, 12, 24, 12);
        auto* img = back->getComponent<Image>();
        img->borderColor = color.withAlpha(0.6f);
        img->borderWidth = 4;
        img->raycastTarget = false;
    }
    // The icon is centred 170 above the middle and spans -250 to -90; the word, 200 high and
    // centred at 10, begins at -90, so the two meet without overlapping.
    if (!icon.empty()) widgets::icon(o, "Icon", icon, color)->gameObject()->rect.anchorAt(0.5f, 0.5f, 160, 160, 0, -170);
    auto* t = widgets::label(o, "Text", text, 110, true, color);
    t->gameObject()->rect.anchorAt(0.5f, 0.5f, 1000, 200, 0, icon.empty() ? 0 : 10);
    hiddenView(o, UIView::Anim::Scale, 0.3f, seconds);
    return o;
}

RaceStart* buildCountdown(LevelScreen& s) {
    auto* o = GameObject::create("RaceStart", s.effects);
    o->rect.anchorAt(0.5f, 0.5f, 520, 520, 0, -140);
    auto* disc = o->addComponent<Image>();
    disc->color = palette::bgTop.withAlpha(0.9f);
    disc->radius = 260;
    disc->borderColor = palette::accent;
    disc->borderWidth = 6;
    disc->raycastTarget = false;
    // The square inside the circle: a word wider than it ("GO!") is shrunk to it, never drawn past the ring.
    auto* t = widgets::label(o, "Counter", "3", 220, true, palette::accent);
    t->gameObject()->rect.anchorAt(0.5f, 0.5f, 360, 360);
    t->wrap = false;
    auto* view = o->addComponent<UIView>();
    auto* g = o->getComponent<CanvasGroup>();
    g->blocksRaycasts = false;
    auto* rs = o->addComponent<RaceStart>(s.control);
    rs->counter = t;
    view->hide(true);
    return rs;
}

// Builds one line of the card: icon, caption, value. The caller's addLabel puts the component that
// fills in the value on the value's object, which lets one function serve different component
// types. Both output references are overwritten by the next call, so a caller must use a row
// before making another.
void row(GameObject* rows, const std::string& name, const std::string& icon, const std::string& caption, Component*& label,
         GameObject*& out, auto addLabel) {
    auto* r = GameObject::create(name, rows);
    // The position is left at zero because the column layout on the parent places the rows.
    r->rect.setBox(0, 0, 760, 96);
    widgets::icon(r, "Icon", icon, palette::accent)->gameObject()->rect.setBox(0, 18, 60, 60);
    auto* c = widgets::label(r, "Caption", caption, 44, false, palette::textDim);
    c->halign = HAlign::Left;
    c->gameObject()->rect.setBox(90, 0, 400, 96);
    auto* v = widgets::label(r, "Value", "-", 52, true);
    v->halign = HAlign::Right;
    v->gameObject()->rect.setBox(460, 0, 300, 96);
    label = addLabel(v->gameObject());
    out = r;
}

void buildPreLevel(LevelScreen& s, RaceStart* race) {
    auto* root = GameObject::create("PreLevel", s.root);
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = palette::dim;
    auto* ctl = root->addComponent<PreLevelControl>(s.control);
    ctl->raceStarter = race;
    s.preLevel = root;

    // The card is as tall as the rows this level shows.
    auto lvl = s.ctx.levels().currentLevel;
    const bool timed = lvl && lvl->targetTime > 0;
    const bool limited = lvl && lvl->type == LevelType::Steps;
    const bool duel = lvl && LevelControl::isDuelType(lvl->type);
    const int rowCount = 2 + (timed ? 1 : 0) + (limited ? 1 : 0);
    const float rowsH = static_cast<float>(rowCount) * 108;
    const float secretY = 340 + rowsH + 20, secretH = duel ? 220.0f : 0.0f;
    const float cardH = secretY + secretH + 60 + 170 + 60;
    auto* c = widgets::panel(root, "Card", palette::panel);
    // A tutorial's first cards talk about this one: it sits low, so they fit above it.
    if (TutorialLink* tutorials = TutorialLink::instance(); tutorials && tutorials->levelHasTutorial())
        c->rect.anchorAt(0.5f, 1, 900, cardH, 0, -cardH / 2 - 24);
    else
        c->rect.anchorAt(0.5f, 0.5f, 900, cardH);
    auto* name = widgets::label(c, "LevelName", "", 88, true);
    name->gameObject()->rect.setBox(40, 50, 820, 120);
    name->gameObject()->addComponent<SetLevelName>();

    auto* type = GameObject::create("Type", c);
    type->rect.setBox(110, 190, 680, 110);
    widgets::icon(type, "Icon", "trophy", palette::accent)->gameObject()->rect.setBox(0, 10, 90, 90);
    auto* tl = widgets::label(type, "Label", "", 64, true, palette::accent);
    tl->halign = HAlign::Left;
    tl->wrap = false;  // a long type ("Timed Checkpoints") shrinks to one line
    tl->gameObject()->rect.setBox(120, 0, 560, 110);
    type->addComponent<TypeSet>();

    auto* rows = GameObject::create("Rows", c);
    rows->rect.setBox(70, 340, 760, rowsH);
    auto* lg = rows->addComponent<LayoutGroup>();
    lg->kind = LayoutGroup::Kind::Column;
    lg->spacing = 12;
    lg->center = false;
    Component* lbl = nullptr;
    GameObject* r = nullptr;
    row(rows, "Difficulty", "star", "Difficulty", lbl, r, [](GameObject* o) { return o->addComponent<DifficultySet>(); });
    row(rows, "Digits", "eye", "Digits", lbl, r, [](GameObject* o) { return o->addComponent<DigitsSet>(); });
    row(rows, "Time", "clock", "Time (s)", lbl, r, [](GameObject* o) { return o->addComponent<TimeSet>(); });
    if (!timed) r->setActive(false);
    row(rows, "Tries", "steps", "Tries", lbl, r, [](GameObject* o) { return o->addComponent<StepsSet>(); });
    ctl->tries = r;

    // The duel's own secret number is chosen here; its chooser fills this slot.
    auto* secret = GameObject::create("SecretNumberChoice", c);
    secret->rect.setBox(70, secretY, 760, std::max(secretH, 1.0f));
    ctl->secretNumberChoice = secret;

    auto* start = widgets::button(c, "Start", "START", true, 72);
    start->gameObject()->rect.anchorAt(0.5f, 1, 620, 170, 0, -145);
    start->idleLoop = true;
    start->startIdle();
    start->onClick.add(ctl, [ctl] { ctl->startLevel(); });
}

}  // namespace

void buildLevelOverlays(LevelScreen& s) {
    LevelControl* lc = s.control;
    ExtensionVideo::install();

    auto* menu = s.root->addComponent<InGameMenu>(s.control);
    buildTopBar(s, menu);

    // Where the "+N" of a checkpoint rises from: just above the clock.
    auto* spawn = GameObject::create("TimeAddSpawn", s.info);
    spawn->rect.anchorAt(1, 0.5f, 260, 90, -170, -95);
    lc->checkpointsTimeAddEffectSpawnPoint = spawn;
    lc->checkpointsTimeAddEffect = [](GameObject* parent) {
        auto* t = widgets::label(parent, "TimeAdd", "+0", 72, true, palette::correct);
        t->gameObject()->addComponent<FloatUp>();
        return t->gameObject();
    };
    lc->celebration = [](GameObject* parent) {
        auto* o = GameObject::create("Celebration", parent);
        o->rect.stretch();
        auto* p = o->addComponent<ParticleEffect>();
        p->kind = ParticleEffect::Kind::Fireworks;
        return o;
    };

    lc->playerTurnEffect = banner(s, "PlayerTurnBanner", "YOUR TURN", palette::accent, palette::bgTop);
    lc->aiTurnEffect = banner(s, "AiTurnBanner", "OPPONENT'S TURN", palette::raised, palette::text);
    {
        auto* ct = s.effects->addComponent<ChangeTurn>(s.control);
        Ref<ChangeTurn> ref(ct);
        lc->playerTurnEffect->getComponent<UIView>()->onHideEnd.add(ct, [ref] { if (ref) ref->playerTurn(); });
        lc->aiTurnEffect->getComponent<UIView>()->onHideEnd.add(ct, [ref] { if (ref) ref->aiTurn(); });
    }

    lc->victoryEffect = effect(s, "VictoryEffect", "VICTORY!", "trophy", palette::correct, 2.5f);
    lc->correctEffect = effect(s, "CorrectEffect", "CORRECT!", "check", palette::correct, 2.5f);
    lc->defeatEffect = effect(s, "DefeatEffect", "DEFEAT", "cross", palette::danger, 2.5f);
    lc->timesUP = effect(s, "TimesUp", "TIME'S UP!", "clock", palette::danger, 2.5f);
    lc->outOfTries = effect(s, "OutOfTries", "OUT OF TRIES", "steps", palette::danger, 2.5f);
    lc->wrongAnswer = effect(s, "WrongAnswer", "WRONG ANSWER", "cross", palette::danger, 2.5f);
    lc->superModeEffect = effect(s, "SuperModeEffect", "SUPER MODE!", "", palette::misplaced, 1.5f);
    lc->SuperAiTurnEffect = effect(s, "SuperAiTurnEffect", "SUPER TURN", "", palette::misplaced, 1.0f);

    lc->success = [lc](GameObject* parent) { return endpanels::success(parent, lc); };
    lc->failed = endpanels::failed;
    lc->failedPuzzle = endpanels::failedPuzzle;
    lc->pvpSuccess = [lc](GameObject* parent) { return endpanels::pvpSuccess(parent, lc); };
    lc->pvpFailed = endpanels::pvpFailed;

    RaceStart* race = buildCountdown(s);
    buildMenu(s, menu);
    if (s.online)
        buildMatchStart(s, race);
    else
        buildPreLevel(s, race);
}

}  // namespace qv
