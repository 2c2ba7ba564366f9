// The online duel's opening: a card over the dimmed screen with both players, the waiting line, the
// pre-match countdown and the player's own secret number; when the countdown ends the level-start
// countdown "3", "2", "1", "GO!" takes over.
#include "online/SetDisplayName.h"
#include "online/Avatars.h"
#include "online/DuelScreen.h"
#include "game/play/RaceStart.h"
#include "scenes/level/LevelScreen.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// Shows the text of another label: the opponent's name as its panel has settled it (a robot's nickname is
// drawn once, on the panel).
class MirrorText : public Component {
public:
    Ref<Text> source, target;
    const char* kindName() const override { return "MirrorText"; }

protected:
    void update() override {
        if (source && target && target->text() != source->text()) target->setText(source->text());
    }
};

constexpr float kCardW = 900;

// One side of the "you vs opponent" row.
GameObject* side(GameObject* row, const std::string& name, float x, const std::string& icon, const std::string& caption) {
    auto* o = GameObject::create(name, row);
    o->rect.setBox(x, 0, 360, 300);
    auto* frame = widgets::panel(o, "Avatar", palette::raised, 90);
    frame->rect.setBox(90, 0, 180, 180);
    auto* pic = widgets::icon(frame, "Picture", icon, palette::text);
    pic->gameObject()->rect.stretch(30, 30, 30, 30);
    auto* n = widgets::label(o, "Name", caption, 44, true);
    n->gameObject()->rect.setBox(0, 200, 360, 70);
    n->wrap = false;
    return o;
}

}  // namespace

void buildMatchStart(LevelScreen& s, RaceStart* race) {
    auto* root = GameObject::create("PreMatch", s.root);
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = palette::dim;
    s.preLevel = root;

    auto* c = widgets::panel(root, "Card", palette::panel);
    c->rect.anchorAt(0.5f, 0.5f, kCardW, 1260);
    widgets::label(c, "Title", "ONLINE DUEL", 64, true, palette::accent)->gameObject()->rect.setBox(40, 40, 820, 100);

    auto* row = GameObject::create("Versus", c);
    row->rect.setBox(60, 170, 780, 300);
    GameObject* me = side(row, "PlayerSide", -30, "user", "YOU");
    GameObject* them = side(row, "OpponentSide", 450, "avatar", "OPPONENT");
    widgets::label(row, "Vs", "VS", 64, true, palette::danger)->gameObject()->rect.setBox(330, 40, 120, 100);
    auto* myName = me->findChild("Name")->getComponent<Text>();
    auto* ownLabel = myName->gameObject()->addComponent<SetDisplayName>();
    ownLabel->displayname = myName;
    ownLabel->playerType = PlayerType::Player;
    auto* myPicture = me->findChild("Avatar/Picture")->getComponent<Image>();
    myPicture->gameObject()->addComponent<SetPlayerAvatar>()->picture = myPicture;
    auto* theirPicture = them->findChild("Avatar/Picture")->getComponent<Image>();
    theirPicture->gameObject()->addComponent<SetAvatar>()->avatar = theirPicture;
    if (GameObject* panelName = s.info->findChild("AiHolder/OpponentPanel/Name")) {
        auto* mirror = them->addComponent<MirrorText>();
        mirror->source = panelName->getComponent<Text>();
        mirror->target = them->findChild("Name")->getComponent<Text>();
    }

    auto* waiting = widgets::label(c, "WaitingText", "Waiting for opponent...", 44, false, palette::textDim);
    waiting->gameObject()->rect.setBox(40, 500, 820, 70);

    // The pre-match countdown, shown once both sides are ready.
    auto* countdown = GameObject::create("Countdown", c);
    countdown->rect.setBox(310, 580, 280, 180);
    auto* disc = countdown->addComponent<Image>();
    disc->color = palette::bgTop.withAlpha(0.6f);
    disc->radius = 40;
    disc->borderColor = palette::accent;
    disc->borderWidth = 4;
    auto* counter = widgets::label(countdown, "TimeCounter", "30", 120, true, palette::accent);
    auto* cv = countdown->addComponent<UIView>();
    cv->showAnim = UIView::Anim::Scale;
    cv->showDuration = 0.25f;
    countdown->setActive(false);
    auto* timer = countdown->addComponent<Timer>(s.control);
    timer->raceStarter = race;
    timer->pre = root;
    timer->timeCounter = counter;

    auto* wait = root->addComponent<WaitForAll>(s.control);
    wait->timer = countdown;
    wait->waitingText = waiting;

    // The chooser of the player's own number fills this slot (buildSecretChoice).
    auto* secret = GameObject::create("SecretNumberChoice", c);
    secret->rect.setBox(70, 820, 760, 220);
    auto* hint = widgets::label(c, "Hint", "Choose your number before the match starts", 34, false, palette::textDim);
    hint->gameObject()->rect.setBox(40, 1080, 820, 60);
}

}  // namespace qv
