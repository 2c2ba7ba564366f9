// The online duel screen's own pieces around the shared level screen: the opponent's panel with its driver,
// the player's name and avatar in the top bar, the connection check and the turn clock's time-out.
#include "online/OpponentController.h"
#include "online/SetDisplayName.h"
#include "game/play/HistoryLine.h"
#include "game/play/ShowFeedback.h"
#include "engine/Time.h"
#include "online/DuelScreen.h"
#include "online/Avatars.h"
#include "scenes/level/LevelScreen.h"
#include "ui/CanvasGroup.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// Three dots that fill in turn while the opponent plays: something is happening on the other side.
class ThinkingDots : public Component {
public:
    Ref<Text> text;
    const char* kindName() const override { return "ThinkingDots"; }

protected:
    void onEnable() override { age_ = 0; }
    void update() override {
        age_ += Time::unscaledDeltaTime();
        static const char* steps[] = {"•", "• •", "• • •", "• • •"};
        if (text) text->setText(steps[static_cast<int>(age_ / 0.35f) % 4]);
    }

private:
    float age_ = 0;
};

// One half of the ice block, hidden until the side is frozen; it crystallises in and melts away.
GameObject* iceHalf(GameObject* frame, const std::string& name, bool front) {
    auto* o = widgets::panel(frame, name, front ? palette::ice.withAlpha(0.38f) : palette::iceDeep, 26);
    o->rect.stretch(-10, -10, -10, -10);
    auto* img = o->getComponent<Image>();
    img->raycastTarget = false;
    if (front) {
        img->borderColor = palette::ice;
        img->borderWidth = 4;
        auto* shine = widgets::icon(o, "Crystal", "snowflake", palette::ice);
        shine->gameObject()->rect.anchorAt(1, 0, 44, 44, -26, 26);
        shine->raycastTarget = false;
    }
    auto* g = o->addComponent<CanvasGroup>();
    g->blocksRaycasts = false;
    auto* v = o->addComponent<UIView>();
    v->showAnim = UIView::Anim::Scale;
    v->showDuration = 0.3f;
    v->hideAnim = UIView::Anim::Fade;
    v->hideDuration = 0.25f;
    o->setActive(false);
    return o;
}

// A round avatar with its ice block: the picture placed here stays until the side's own picture arrives.
GameObject* avatarFrame(GameObject* parent, LevelControl* presenter, const std::string& name, float x, float y, float size,
                        PlayerType side, const std::string& placeholder) {
    auto* frame = widgets::panel(parent, name, palette::raised, size / 2);
    frame->rect.setBox(x, y, size, size);
    GameObject* back = iceHalf(frame, "IceBack", false);
    auto* pic = widgets::icon(frame, "Picture", placeholder, palette::text);
    pic->gameObject()->rect.stretch(size * 0.15f, size * 0.15f, size * 0.15f, size * 0.15f);
    GameObject* front = iceHalf(frame, "IceFront", true);
    auto* who = pic->gameObject()->addComponent<SetPlayerAvatar>();
    who->player = side;
    who->picture = pic;
    auto* ice = frame->addComponent<AvatarControl>(presenter);
    ice->player = side;
    ice->iceBack = back;
    ice->iceFront = front;
    return frame;
}

// The card over the history while the opponent plays: "playing" dots, then its guess and counts.
GameObject* opponentFeedback(GameObject* parent) {
    auto* card = widgets::panel(parent, "OpponentFeedback", palette::raised);
    card->rect.setBox(90, 700, 900, 260);
    card->getComponent<Image>()->borderColor = palette::border;
    card->getComponent<Image>()->borderWidth = 2;
    auto* title = widgets::label(card, "Title", "OPPONENT IS PLAYING", 40, true, palette::textDim);
    title->gameObject()->rect.setBox(0, 16, 900, 60);
    auto* dots = widgets::label(card, "Thinking", "•", 72, true, palette::accent);
    dots->gameObject()->rect.setBox(0, 100, 900, 120);
    dots->gameObject()->addComponent<ThinkingDots>()->text = dots;

    // The result covers the dots when it arrives.
    auto* result = widgets::panel(card, "Result", palette::raised);
    result->rect.stretch();
    auto* rt = widgets::label(result, "Title", "OPPONENT'S GUESS", 40, true, palette::textDim);
    rt->gameObject()->rect.setBox(0, 16, 900, 60);
    auto* line = HistoryLine::build(result, "Line", 820, 140, 72);
    line->rect.setBox(40, 90, 820, 140);
    auto* rv = result->addComponent<UIView>();
    rv->showAnim = UIView::Anim::Fade;
    rv->showDuration = 0.15f;
    result->setActive(false);
    card->addComponent<ShowFeedback>()->feedback = result;

    auto* g = card->addComponent<CanvasGroup>();
    g->blocksRaycasts = false;
    auto* view = card->addComponent<UIView>();
    view->showAnim = UIView::Anim::Scale;
    view->hideAnim = UIView::Anim::Fade;
    return card;
}

}  // namespace

GameObject* buildOpponentPanel(GameObject* parent, LevelControl* presenter) {
    auto* panel = widgets::panel(parent, "OpponentPanel", palette::panel);
    panel->rect.setBox(30, 20, 720, 160);
    GameObject* frame = avatarFrame(panel, presenter, "Avatar", 20, 20, 120, PlayerType::Opponent, "avatar");
    auto* name = widgets::label(panel, "Name", "OPPONENT", 40, true);
    name->gameObject()->rect.setBox(160, 12, 540, 50);
    name->halign = HAlign::Left;
    name->wrap = false;
    auto* label = name->gameObject()->addComponent<SetDisplayName>();
    label->displayname = name;
    label->playerType = PlayerType::Opponent;
    label->names = SetDisplayName::robotNames();
    auto* last = HistoryLine::build(panel, "LastGuess", 540, 80, 48);
    last->rect.setBox(160, 66, 540, 80);
    auto* ctl = panel->addComponent<OpponentController>(presenter);
    ctl->picture = frame->findChild("Picture")->getComponent<Image>();
    ctl->lastGuess = last;
    ctl->OpponentFeedback = opponentFeedback;
    // A refereed duel held: over the panel, the seconds the opponent has left to come back.
    auto* away = widgets::panel(panel, "Away", palette::raised, 28);
    away->rect.stretch();
    away->getComponent<Image>()->borderColor = palette::misplaced;
    away->getComponent<Image>()->borderWidth = 4;
    auto* awayLabel = widgets::label(away, "Label", "OPPONENT AWAY", 40, true, palette::misplaced);
    awayLabel->gameObject()->rect.setBox(40, 12, 460, 60);
    awayLabel->halign = HAlign::Left;
    auto* awayNote = widgets::label(away, "Note", "Back in time, or they forfeit", 30, false, palette::textDim);
    awayNote->gameObject()->rect.setBox(40, 80, 460, 56);
    awayNote->halign = HAlign::Left;
    auto* awayCount = widgets::label(away, "Count", "20", 88, true, palette::text);
    awayCount->gameObject()->rect.setBox(520, 10, 160, 140);
    away->setActive(false);
    auto* hold = panel->addComponent<DuelHoldCard>();
    hold->card = away;
    hold->label = awayLabel;
    hold->note = awayNote;
    hold->count = awayCount;
    return panel;
}

void buildOnlineAreas(LevelScreen& s) {
    // The top bar names the player instead of the level ("PVP" says nothing here).
    if (GameObject* levelName = s.topBar->findChild("LevelName")) levelName->setActive(false);
    auto* chip = GameObject::create("PlayerChip", s.topBar);
    // Right of the menu and the notes toggle.
    chip->rect.setBox(285, 25, 500, 110);
    avatarFrame(chip, s.control, "Avatar", 0, 0, 110, PlayerType::Player, "user");
    auto* name = widgets::label(chip, "Name", "YOU", 44, true);
    name->gameObject()->rect.setBox(130, 0, 370, 110);
    name->halign = HAlign::Left;
    name->wrap = false;
    auto* label = name->gameObject()->addComponent<SetDisplayName>();
    label->displayname = name;
    label->playerType = PlayerType::Player;

    s.root->addComponent<CheckConnectionOnStart>();
    s.root->addComponent<TurnTimeOut>(s.control);
}

}  // namespace qv
