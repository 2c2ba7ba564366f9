#include <algorithm>
#include <nlohmann/json.hpp>

#include "game/play/AnswerScript.h"
#include "game/play/Block.h"
#include "game/play/Feedback.h"
#include "game/play/FeedbackAnimControl.h"
#include "game/play/NumberPad.h"
#include "game/play/HistoryLine.h"
#include "game/play/LevelControl.h"
#include "engine/Inspect.h"
#include "game/rules/GameUtils.h"
#include "game/rules/LevelManager.h"
#include "scenes/level/LevelScreen.h"
#include "ui/CanvasGroup.h"
#include "ui/LayoutGroup.h"
#include "ui/ScrollArea.h"
#include "ui/UIView.h"
#include "ui/UiSystem.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kW = 1080;
constexpr float kHistoryMargin = 24, kScrollInset = 12, kLineH = 88;
constexpr float kBoardH = 240, kBlockGap = 14, kMaxBlockW = 150;
constexpr float kPadMargin = 24, kKeyGap = 16, kKeyH = 110, kRowGap = 12, kPadTop = 14;

void registerSecretSection() {
    static bool done = false;
    if (done) return;
    done = true;
    Inspect::setSection("secret", []() -> nlohmann::json {
        auto lvl = levelManager().currentLevel;
        if (!lvl) return nullptr;
        return {{"secretNumber", GameUtils::convertNumberListToString(lvl->secretNumber)},
                {"playerNumber", GameUtils::convertNumberListToString(lvl->playerNumber)}};
    });
}

// The link panel: "A +d= B" on a light pill, so the blue and red of the difference read well.
GameObject* buildLinkInfo(GameObject* parent, float panelW) {
    constexpr float w = 360, h = 64;
    auto* o = widgets::panel(parent, "LinkInfo", palette::text, h / 2);
    o->rect.setBox((panelW - w) / 2, 10, w, h);
    auto* ic = widgets::icon(o, "Icon", "link", palette::bgTop);
    ic->gameObject()->rect.setBox(18, 10, 44, 44);
    auto* a = widgets::label(o, "A", "A", 44, true, palette::bgTop);
    a->gameObject()->rect.setBox(80, 0, 60, h);
    auto* d = widgets::label(o, "Difference", "", 44, true, palette::bgTop);
    d->gameObject()->rect.setBox(140, 0, 130, h);
    auto* b = widgets::label(o, "B", "B", 44, true, palette::bgTop);
    b->gameObject()->rect.setBox(270, 0, 60, h);
    o->setActive(false);
    return o;
}

// Inside the history panel (panel units), before the notes pad: an open pad stays on top and takes its
// taps while the card shows.
GameObject* buildFeedbackAnim(GameObject* panel, LevelControl* presenter) {
    auto* root = GameObject::create("FeedbackAnim", panel);
    root->rect.stretch();
    auto* ctl = root->addComponent<FeedbackAnimControl>(presenter);
    constexpr float cardW = 900, cardH = 270, cardX = (kW - cardW) / 2 - kHistoryMargin, cardY = 200;

    // The card over a dimmed history, so the newest result stands alone for a moment.
    auto* fb = GameObject::create("Feedback", root);
    auto* dim = widgets::panel(fb, "Backdrop", palette::dim, 28);
    dim->rect.stretch();
    if (auto* img = dim->getComponent<Image>()) img->borderWidth = 0;
    auto* card = widgets::panel(fb, "Card", palette::panel, 36);
    card->rect.setBox(cardX, cardY, cardW, cardH);
    if (auto* img = card->getComponent<Image>()) {
        img->borderColor = palette::accent;
        img->borderWidth = 4;
    }
    auto* caption = widgets::label(card, "Caption", "YOUR GUESS", 34, true, palette::textDim);
    caption->gameObject()->rect.setBox(0, 14, cardW, 50);
    auto* line = HistoryLine::build(card, "Line", cardW - 60, 170, 88);
    line->rect.setBox(30, 74, cardW - 60, 170);
    auto* view = fb->addComponent<UIView>();
    view->showAnim = UIView::Anim::Fade;
    view->hideAnim = UIView::Anim::Fade;
    view->showDuration = 0.2f;
    view->hideDuration = 0.25f;
    fb->setActive(false);

    // Trails and stars draw over the card and its backdrop.
    auto* up = widgets::panel(root, "UpTrail", palette::accent, 4);
    up->rect.setBox(cardX + 80, cardY - 24, cardW - 160, 8);
    up->setActive(false);
    auto* down = widgets::panel(root, "DownTrail", palette::accent, 4);
    down->rect.setBox(cardX + 80, cardY + cardH + 16, cardW - 160, 8);
    down->setActive(false);
    // On the card's top edge, beside its caption: over the history they would lie on its lines.
    auto* stars = widgets::label(root, "Stars", "★ ★ ★", 44, true, palette::stars);
    stars->halign = HAlign::Right;
    stars->gameObject()->rect.setBox(cardX + cardW - 250, cardY + 10, 220, 56);
    stars->gameObject()->setActive(false);

    ctl->fb = fb;
    ctl->upTrail = up;
    ctl->downtrail = down;
    ctl->starsEffect = stars->gameObject();
    return root;
}

}  // namespace

namespace {
bool headerShown(const Ref<GameObject>& a, const Ref<GameObject>& b) {
    return (a && a->activeSelf()) || (b && b->activeSelf());
}
}  // namespace

float HistoryTopFit::linesTop() const {
    float top = headerShown(linkInfo, codesLeft) ? kHeaderTop + kHeaderH + kGap : kInset;
    if (notes && notes->activeSelf()) top = std::max(top, notes->rect.offsetMax.y + kGap);
    return top;
}

void HistoryTopFit::update() {
    if (notes) {
        const float h = notes->rect.offsetMax.y - notes->rect.offsetMin.y;
        notes->rect.offsetMin.y = headerShown(linkInfo, codesLeft) ? kHeaderTop + kHeaderH + kGap : kHeaderTop;
        notes->rect.offsetMax.y = notes->rect.offsetMin.y + h;
    }
    if (!scroll) return;
    const float top = linesTop();
    scroll->rect.offsetMin.y = top;
    // When the lines' window changes (not on the first frame), the newest line comes back into view.
    if (top != lastTop_) {
        if (lastTop_ >= 0)
            if (auto* fb = scroll->getComponentInChildren<Feedback>()) fb->scrollToNewest();
        lastTop_ = top;
    }
}

void buildHistoryArea(LevelScreen& s) {
    if (!s.history) return;
    const float panelW = kW - 2 * kHistoryMargin;
    auto* panel = widgets::panel(s.history, "HistoryPanel", palette::panel, 28);
    panel->rect.stretch(kHistoryMargin, 10, kHistoryMargin, 10);
    auto* linkInfo = buildLinkInfo(panel, panelW);

    auto* scrollObj = GameObject::create("HistoryScroll", panel);
    scrollObj->rect.stretch(kScrollInset, kScrollInset, kScrollInset, kScrollInset);
    auto* scroll = scrollObj->addComponent<ScrollArea>();
    auto* content = GameObject::create("Lines", scrollObj);
    scroll->content = content;
    auto* col = content->addComponent<LayoutGroup>();
    col->kind = LayoutGroup::Kind::Column;
    col->spacing = 10;
    col->fitContent = true;
    col->stretchCross = true;

    auto* fit = panel->addComponent<HistoryTopFit>();
    fit->linkInfo = linkInfo;
    fit->scroll = scrollObj;

    auto* fb = content->addComponent<Feedback>(s.control);
    const float lineW = panelW - 2 * kScrollInset;
    fb->line = [lineW](GameObject* parent) { return HistoryLine::build(parent, "Line", lineW, kLineH); };
    fb->FeedbackAnim = buildFeedbackAnim(panel, s.control);
}

void buildBoardAndNumpad(LevelScreen& s) {
    registerSecretSection();
    if (!s.board || !s.numpad) return;
    auto lvl = s.ctx.levels().currentLevel;
    const int L = lvl ? std::max(1, lvl->numberLen) : 4;

    // Board blocks, centred; seven of them fit the width.
    auto* blocks = GameObject::create("Blocks", s.board);
    auto* row = blocks->addComponent<LayoutGroup>();
    row->kind = LayoutGroup::Kind::Row;
    row->spacing = kBlockGap;
    row->center = true;
    row->stretchCross = true;
    const float blockW = std::min(kMaxBlockW, (kW - 2 * 40 - (L - 1) * kBlockGap) / static_cast<float>(L));
    auto* board = blocks->addComponent<AnswerScript>(s.control);
    board->blockParent = blocks;
    board->numberBlock = [blockW, presenter = Ref<LevelControl>(s.control)](GameObject* parent) {
        return Block::build(parent, presenter.get(), blockW, kBoardH);
    };
    if (s.history)
        if (GameObject* info = s.history->findChild("HistoryPanel/LinkInfo")) {
            board->linkInfo = info;
            if (GameObject* d = info->findChild("Difference")) board->linkDifference = d->getComponent<Text>();
        }

    // Number pad: 1-5, 6-0, then backspace and the wide check button.
    auto* input = s.numpad->addComponent<HandleNumpadInput>(s.control);
    Ref<HandleNumpadInput> inputRef(input);
    const float keyW = (kW - 2 * kPadMargin - 4 * kKeyGap) / 5;
    auto* keys = s.numpad->addComponent<KeyShortcuts>();
    auto* lock = s.numpad->addComponent<NumpadLock>(s.control);
    for (int i = 0; i < 10; ++i) {
        const int d = (i + 1) % 10;
        auto* key = widgets::button(s.numpad, "N" + std::to_string(d), std::to_string(d), false, 84);
        GameObject* ko = key->gameObject();
        ko->rect.setBox(kPadMargin + static_cast<float>(i % 5) * (keyW + kKeyGap), kPadTop + static_cast<float>(i / 5) * (kKeyH + kRowGap),
                        keyW, kKeyH);
        lock->digitKeys.emplace_back(ko->addComponent<CanvasGroup>());
        Ref<GameObject> keyRef(ko);
        key->onClick.add(input, [inputRef, d] {
            if (inputRef) inputRef->numPadClick(d);
        });
        keys->keys[std::to_string(d)] = [keyRef] { UiSystem::tapElement(keyRef.get()); };
    }
    const float row3 = kPadTop + 2 * (kKeyH + kRowGap);
    auto* back = widgets::button(s.numpad, "Backspace", "⌫", false, 84);
    back->gameObject()->rect.setBox(kPadMargin, row3, 2 * keyW + kKeyGap, kKeyH);
    back->onClick.add(input, [inputRef] {
        if (inputRef) inputRef->backspaceClick();
    });
    const float checkX = kPadMargin + 2 * (keyW + kKeyGap);
    auto* check = widgets::button(s.numpad, "Check", "CHECK", true, 56);
    check->gameObject()->rect.setBox(checkX, row3, kW - kPadMargin - checkX, kKeyH);
    check->idleLoop = true;
    check->setKitEnabled(false);  // not usable before play opens
    lock->check = check;
    lock->checkGroup = check->gameObject()->addComponent<CanvasGroup>();
    auto* padlock = widgets::icon(check->gameObject(), "Lock", "lock", palette::bgTop);
    padlock->gameObject()->rect.anchorAt(0, 0.5f, 56, 56, 60, 0);
    lock->lockIcon = padlock->gameObject();
    auto* checkCtl = check->gameObject()->addComponent<CheckbuttonControl>(s.control);
    checkCtl->checkBtn = check;
    Ref<Feedback> feedback(s.history ? s.history->getComponentInChildren<Feedback>(true) : nullptr);
    check->onClick.add(check, [feedback] {
        if (feedback) feedback->AddHistoryLine();
    });
    Ref<GameObject> backRef(back->gameObject()), checkRef(check->gameObject());
    keys->keys["Backspace"] = [backRef] { UiSystem::tapElement(backRef.get()); };
    keys->keys["Return"] = [checkRef] { UiSystem::tapElement(checkRef.get()); };
}

}  // namespace qv
