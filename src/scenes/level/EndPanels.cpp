#include "scenes/level/EndPanels.h"

#include <cstdio>

#include "engine/Application.h"
#include "game/meta/DailyChallenge.h"
#include "game/meta/GameRecorder.h"
#include "game/play/PreLevelLabels.h"
#include "game/play/ResultCard.h"
#include "game/meta/ResultBonus.h"
#include "game/meta/RewardedVideoScript.h"
#include "game/play/LevelControl.h"
#include "game/rules/LevelManager.h"
#include "app/navigation/ButtonClickHandle.h"
#include "app/navigation/LevelNavigation.h"
#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"
#include "ui/UIView.h"
#include "ui/Widgets.h"

namespace qv::endpanels {

namespace {

// Returns the inner card, not the object that carries the name: the named root is its parent,
// which is why the card functions end with c->parent(). The UIView sits on the card alone, so the
// scale animation leaves the dimmed backdrop still.
GameObject* card(GameObject* parent, const std::string& name, float h) {
    auto* root = GameObject::create(name, parent);
    root->rect.stretch();
    auto* dim = root->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = palette::dim;  // the screen under the result takes no touches
    auto* c = widgets::panel(root, "Card", palette::panel);
    c->rect.anchorAt(0.5f, 0.5f, 920, h);
    auto* v = c->addComponent<UIView>();
    v->showAnim = UIView::Anim::Scale;
    v->showDuration = 0.25f;
    return c;
}

// Boxes are measured from the card's top left, with y growing downwards. A line takes the card's
// width less 40 on each side, 40 + 840 + 40 = 920, so a new width in card() means new numbers here
// too.
Text* line(GameObject* parent, const std::string& name, const std::string& text, float y, float h, float size, bool bold,
           Color color = palette::text) {
    auto* t = widgets::label(parent, name, text, size, bold, color);
    t->gameObject()->rect.setBox(40, y, 840, h);
    return t;
}

void heading(GameObject* c, const std::string& title, Color color) {
    line(c, "Title", title, 40, 110, 80, true, color);
    line(c, "LevelName", "", 150, 70, 44, true)->gameObject()->addComponent<SetLevelName>();
    line(c, "Mode", "", 215, 56, 34, false, palette::textDim)->gameObject()->addComponent<SetLevelMode>();
}

void stars(GameObject* c, float y, LevelControl* presenter) {
    auto* row = GameObject::create("Stars", c);
    row->rect.setBox(160, y, 600, 170);
    auto* show = row->addComponent<ShowStars>(presenter);
    for (int i = 0; i < 3; ++i) {
        const float x = 20.0f + 200.0f * static_cast<float>(i);
        const float lift = i == 1 ? 0 : 20;  // the middle star sits a little higher
        auto* slot = widgets::icon(row, "Slot" + std::to_string(i + 1), "star", palette::border);
        slot->gameObject()->rect.setBox(x, lift, 160, 160);
        auto* star = widgets::icon(row, "Star" + std::to_string(i + 1), "star", palette::stars);
        star->gameObject()->rect.setBox(x, lift, 160, 160);
        auto* v = star->gameObject()->addComponent<UIView>();
        v->showAnim = UIView::Anim::Scale;
        v->showDuration = 0.25f;
        star->gameObject()->setActive(false);
        show->stars.emplace_back(star->gameObject());
    }
}

void score(GameObject* c, float y, LevelControl* presenter) {
    line(c, "ScoreCaption", "SCORE", y, 50, 34, false, palette::textDim);
    auto* value = line(c, "Score", "0", y + 50, 120, 96, true);
    auto* counter = value->gameObject()->addComponent<ScoreCounter>(presenter);
    counter->text = value;
    auto* best = line(c, "NewBest", "NEW BEST!", y + 170, 60, 40, true, palette::stars);
    best->gameObject()->setActive(false);
    counter->highscore = best->gameObject();
}

GameObject* bonus(GameObject* c, float y, LevelControl* presenter) {
    // A soft glow behind the coins, switched on as the card settles when the win brought any.
    auto* glow = widgets::panel(c, "BonusEffect", palette::coins.withAlpha(0.16f), 45);
    glow->rect.setBox(240, y - 5, 440, 100);
    glow->getComponent<Image>()->raycastTarget = false;
    glow->setActive(false);
    auto* row = GameObject::create("BonusRow", c);
    row->rect.setBox(260, y, 400, 90);
    widgets::icon(row, "Icon", "coin", palette::coins)->gameObject()->rect.setBox(60, 10, 70, 70);
    auto* t = widgets::label(row, "Bonus", "+0", 64, true, palette::coins);
    t->halign = HAlign::Left;
    t->gameObject()->rect.setBox(150, 0, 250, 90);
    // On the card, which stays active: a hidden "+0" row comes back when a video's coins arrive.
    auto* b = c->addComponent<Bonus>(presenter);
    b->text = t;
    b->row = row;
    auto* effect = row->addComponent<ShowEffect>(presenter);
    effect->effect = glow;
    effect->autoShowAfter = 0.3f;  // as the card settles
    return row;
}

// The coins row's slot on the success card: the row and the space under it, down to the video offer.
constexpr float kBonusSlot = 120;

// While the coins row is hidden the card closes up over its slot, so no empty band is left between the
// score and the video offer; when a video's coins bring the row back, the slot opens again.
class BonusSlot : public Component {
public:
    Ref<GameObject> row;
    Ref<GameObject> card;
    std::vector<Ref<GameObject>> below;  // what sits under the slot, moved up with the card's top half
    const char* kindName() const override { return "BonusSlot"; }

protected:
    void start() override { follow(); }
    void update() override { follow(); }

private:
    // Moves things only when the row's own active flag differs from the state last applied. The
    // offsets are changed by addition, so a second shift for the same change would shrink the card
    // twice. closed_ starts as false to match the card as built, with the slot open.
    void follow() {
        if (!row || !card) return;
        const bool closed = !row->activeSelf();
        if (closed == closed_) return;
        closed_ = closed;
        // Hiding the row gives d = -120: the card's top edge goes down by 60 and its bottom edge
        // up by 60, so the success card's height falls from 1360 to 1240, while the video button
        // moves from y 860 to 740. Showing the row adds the same amounts back.
        const float d = closed ? -kBonusSlot : kBonusSlot;
        // The card is centred: it loses half the slot at each end, and the buttons held to its bottom follow.
        card->rect.offsetMin.y -= d / 2;
        card->rect.offsetMax.y += d / 2;
        for (const Ref<GameObject>& o : below) {
            if (!o) continue;
            o->rect.offsetMin.y += d;
            o->rect.offsetMax.y += d;
        }
    }
    bool closed_ = false;
};

// A rewarded video for 10 more coins, once per result card.
GameObject* coinsVideo(GameObject* c, float y) {
    auto* b = widgets::button(c, "WatchAdCoins", RewardedVideoScript::kAvailable, false, 32);
    b->gameObject()->rect.setBox(140, y, 640, 100);
    widgets::icon(b->gameObject(), "Play", "video", palette::accent)->gameObject()->rect.setBox(24, 22, 56, 56);
    // Looked up before the Reward label adds another Text under the button, so the search finds
    // the button's own caption.
    auto* title = b->gameObject()->getComponentInChildren<Text>();
    title->gameObject()->rect.setBox(84, 0, 390, 100);
    title->wrap = false;
    auto* reward = widgets::label(b->gameObject(), "Reward", "+10", 40, true, palette::coins);
    reward->gameObject()->rect.setBox(474, 0, 100, 100);
    reward->halign = HAlign::Right;
    reward->wrap = false;
    widgets::icon(b->gameObject(), "Coin", "coin", palette::coins)->gameObject()->rect.setBox(580, 30, 40, 40);
    auto* video = b->gameObject()->addComponent<RewardedVideoScript>();
    video->button = b;
    video->title = title;
    b->onClick.add(video, [video] { video->showRewardedVideoOnce(RewardType::Coins); });
    return b->gameObject();
}

// A medal figure: the player's (arriving with the one just won) or the opponent's.
void medals(GameObject* c, const std::string& name, const std::string& caption, float x, float y, bool own, bool delayed) {
    auto* box = GameObject::create(name, c);
    box->rect.setBox(x, y, 360, 260);
    widgets::label(box, "Caption", caption, 34, false, palette::textDim)->gameObject()->rect.setBox(0, 0, 360, 50);
    widgets::icon(box, "Icon", "medal", palette::medals)->gameObject()->rect.setBox(130, 60, 100, 100);
    auto* t = widgets::label(box, "Count", "0", 72, true);
    t->gameObject()->rect.setBox(0, 170, 360, 90);
    // Only a winner's own figure takes the delayed count. The opponent's figure disregards the
    // flag, and after a defeat both use the plain MedalCount.
    if (own && delayed) {
        t->gameObject()->addComponent<MedalCountDelayed>()->count = t;
    } else {
        auto* m = t->gameObject()->addComponent<MedalCount>();
        m->player = own ? PlayerType::Player : PlayerType::Opponent;
        m->medalCount = t;
    }
}

// The rating the server gave for the duel just ended (a refereed duel stored), if any.
std::optional<RefereedDuel::Rating> duelRating() {
    MultiPlayerManager* m = MultiPlayerManager::instance();
    return m ? m->refereedDuel().rating() : std::nullopt;
}

constexpr float kRatingH = 20;  // the row fits where the card had room; a little more keeps the gaps even

// The player's rating after the duel and what the duel did to it, as the server rated it.
void rating(GameObject* c, float y, const RefereedDuel::Rating& r) {
    auto* box = widgets::panel(c, "Rating", palette::raised);
    box->rect.setBox(160, y, 600, 150);
    auto* caption = widgets::label(box, "Caption", "RATING", 34, false, palette::textDim);
    caption->gameObject()->rect.setBox(40, 0, 250, 150);
    caption->halign = HAlign::Left;
    auto* value = widgets::label(box, "Value", std::to_string(r.rating), 72, true);
    value->gameObject()->rect.setBox(210, 0, 200, 150);
    if (!r.change) return;
    const int d = *r.change;
    auto* change = widgets::label(box, "Change", (d > 0 ? "+" : d < 0 ? "-" : "\u00B1") + std::to_string(d < 0 ? -d : d), 44, true,
                                  d > 0 ? palette::correct : d < 0 ? palette::danger : palette::textDim);
    change->gameObject()->rect.setBox(420, 0, 150, 150);
    change->halign = HAlign::Right;
}

// The buttons' block along the bottom of a card: REVIEW (and SHARE on the daily card) above, the ways on
// below. Its height.
constexpr float kButtonsH = 290;

GameObject* buttonBlock(GameObject* c) {
    auto* row = GameObject::create("Buttons", c);
    // Both anchors lie on the card's bottom edge, so the block moves with that edge when BonusSlot
    // changes the height. Its 290 holds two rows of buttons 130 high with a gap of 30, which is
    // why the lower row starts at 160.
    row->rect.anchorMin = {0, 1};
    row->rect.anchorMax = {1, 1};
    row->rect.offsetMin = {40, -40 - kButtonsH};
    row->rect.offsetMax = {-40, -40};
    return row;
}

// REVIEW opens the review of the run over the card.
void reviewButton(GameObject* row, float x, float w) {
    auto* b = widgets::button(row, "Review", "REVIEW", false, 44);
    b->gameObject()->rect.setBox(x, 0, w, 130);
    widgets::icon(b->gameObject(), "Icon", "chart", palette::accent)->gameObject()->rect.setBox(26, 35, 60, 60);
    Ref<GameObject> rowRef(row);
    // The parents are climbed at click time, up to the object that has none, so the button does
    // not depend on how deep the card hangs in the screen.
    b->onClick.add(b, [rowRef] {
        if (!rowRef) return;
        // Over everything of the level screen, the card included.
        GameObject* top = rowRef.get();
        while (top->parent()) top = top->parent();
        review(top);
    });
}

// RESTART / HOME / NEXT along the bottom; the main way on sits on the right in the accent colour.
void buttons(GameObject* c, bool restart, bool next) {
    auto* row = buttonBlock(c);
    reviewButton(row, 210, 420);
    struct B {
        const char* name;
        const char* caption;
        void (*go)();
    };
    // The last entry gets the accent colour, so the order of the pushes decides the main way on:
    // Restart, Home, Next after a win with a next level, and Home, Restart after a loss or a win
    // on the last level.
    std::vector<B> list;
    // After a win the way on is the next level; after a loss, another try.
    if (restart && next) list.push_back({"Restart", "RESTART", LevelNavigation::restart});
    list.push_back({"Home", "HOME", LevelNavigation::home});
    if (restart && !next) list.push_back({"Restart", "RESTART", LevelNavigation::restart});
    if (next) list.push_back({"Next", "NEXT", LevelNavigation::next});
    const float n = static_cast<float>(list.size());
    // The buttons share 840 with gaps of 30. Three get (840 - 60) / 3 = 260 each and start at 0,
    // 290 and 580; two get 405 each and start at 0 and 435.
    const float w = (840 - 30 * (n - 1)) / n;
    for (size_t i = 0; i < list.size(); ++i) {
        auto* b = widgets::button(row, list[i].name, list[i].caption, i + 1 == list.size(), 44);
        b->gameObject()->rect.setBox(static_cast<float>(i) * (w + 30), 160, w, 130);
        b->onClick.add(b, list[i].go);
    }
}

// After a duel the way out is the duel menu; the room is left first.
void pvpHome(GameObject* c) {
    auto* row = buttonBlock(c);
    reviewButton(row, 210, 420);
    auto* b = widgets::button(row, "Home", "DUEL MENU", true, 52);
    b->gameObject()->rect.setBox(150, 160, 540, 130);
    b->onClick.add(b, [] { ButtonClickHandle::PVPMatchEnd(); });
}

// Below a minute the time is plain seconds, 42.3 giving "42.3 s". From 60 on it is minutes and
// seconds, where %04.1f pads the seconds to four characters: 65.2 gives "1:05.2".
std::string timeText(double seconds) {
    char buf[32];
    if (seconds < 60) {
        std::snprintf(buf, sizeof buf, "%.1f s", seconds);
    } else {
        const int m = static_cast<int>(seconds / 60);
        std::snprintf(buf, sizeof buf, "%d:%04.1f", m, seconds - 60.0 * m);
    }
    return buf;
}

std::string resultText(int guesses, double seconds) {
    return std::to_string(guesses) + (guesses == 1 ? " guess" : " guesses") + " \u00B7 " + timeText(seconds);
}

// The day's board on the daily card: the top five and the player's own place, once the service answers.
class DailyBoard : public Component {
public:
    // start() reads the board id and the number of rows once, so daily() has to set these fields
    // before it runs.
    std::string boardId;
    Ref<Text> status;
    std::vector<Ref<GameObject>> rows;
    Ref<GameObject> own;
    const char* kindName() const override { return "DailyBoard"; }

protected:
    void start() override {
        auto* gs = GameServices::instance();
        // Without a service, a signed-in player or a board id nothing is requested, and the rows
        // stay hidden as boardRow() left them.
        if (!gs || !gs->isSignedIn() || boardId.empty()) {
            if (status) status->setText("Sign in to join the day's board.");
            return;
        }
        if (status) status->setText("Loading\u2026");
        // The answers may arrive after the card is gone, so the callbacks hold a Ref and test it
        // first. They may also arrive in either order, which showTop() and showOwn() allow for.
        Ref<DailyBoard> self(this);
        gs->loadTopScores(boardId, static_cast<int>(rows.size()),
                          [self](GameServices::Status st, const std::vector<GameServices::ScoreEntry>& top) {
                              if (self) self->showTop(st, top);
                          });
        gs->loadPlayerRank(boardId, [self](GameServices::Status st, const std::optional<GameServices::ScoreEntry>& e) {
            if (self && st == GameServices::Status::Success && e) self->showOwn(*e);
        });
    }

private:
    // Finds the labels by the names boardRow() gave them; a name changed in only one place would
    // leave that column blank without an error. The row is activated last, when its text is
    // already set.
    static void fill(GameObject* row, const GameServices::ScoreEntry& e, bool you) {
        const auto [guesses, seconds] = DailyChallenge::fromLeaderboardScore(e.score);
        auto set = [&](const char* name, const std::string& text) {
            if (GameObject* o = row->findChild(name))
                if (auto* t = o->getComponent<Text>()) t->setText(text);
        };
        set("Rank", "#" + std::to_string(e.rank));
        set("Name", e.playerName + (you ? " (you)" : ""));
        set("Result", resultText(guesses, seconds));
        row->setActive(true);
    }
    void showTop(GameServices::Status st, const std::vector<GameServices::ScoreEntry>& top) {
        // The status line lies where the first row goes, so its text is emptied as soon as there
        // are scores to show.
        if (status) status->setText(st != GameServices::Status::Success ? "The day's board is out of reach."
                                    : top.empty() ? "No scores yet today." : "");
        auto* gs = GameServices::instance();
        // With no known user the id stays empty, and the check in the loop then marks no row as
        // the player's.
        const std::string me = gs && gs->currentUser() ? gs->currentUser()->id : std::string();
        for (size_t i = 0; i < rows.size() && i < top.size(); ++i)
            if (rows[i]) fill(rows[i].get(), top[i], !me.empty() && top[i].playerId == me);
        shownTop_ = top.size();
        if (ownEntry_ && ownEntry_->rank > static_cast<int64_t>(shownTop_) && own) fill(own.get(), *ownEntry_, true);
    }
    // The entry is kept in case the top list has not come yet; showTop() then draws it. The extra
    // row is meant for a place below the list: with five scores shown, rank 12 fills it, while
    // rank 3 is left to the list itself.
    void showOwn(const GameServices::ScoreEntry& e) {
        ownEntry_ = e;
        if (shownTop_ > 0 && e.rank > static_cast<int64_t>(shownTop_) && own) fill(own.get(), e, true);
    }
    size_t shownTop_ = 0;
    std::optional<GameServices::ScoreEntry> ownEntry_;
};

GameObject* boardRow(GameObject* parent, const std::string& name, float y) {
    auto* row = widgets::panel(parent, name, palette::raised, 18);
    row->rect.setBox(0, y, 840, 56);
    row->getComponent<Image>()->borderWidth = 0;
    auto* rank = widgets::label(row, "Rank", "", 32, true, palette::stars);
    rank->gameObject()->rect.setBox(10, 0, 90, 56);
    auto* n = widgets::label(row, "Name", "", 32, true);
    n->gameObject()->rect.setBox(110, 0, 400, 56);
    n->halign = HAlign::Left;
    n->wrap = false;
    auto* r = widgets::label(row, "Result", "", 30, false, palette::textDim);
    r->gameObject()->rect.setBox(500, 0, 330, 56);
    r->halign = HAlign::Right;
    row->setActive(false);
    return row;
}

// "THE NUMBER WAS ..." of the daily card, following the level's number.
class NumberWas : public Component {
public:
    const char* kindName() const override { return "NumberWas"; }
    static std::string of(const Level* lvl) {
        std::string number;
        if (lvl)
            for (int d : lvl->secretNumber) number += static_cast<char>('0' + d);
        return number;
    }

protected:
    void update() override {
        auto* t = gameObject()->getComponent<Text>();
        const std::string number = of(levelManager().currentLevel.get());
        if (t && !number.empty() && t->text() != "THE NUMBER WAS " + number) t->setText("THE NUMBER WAS " + number);
    }
};

GameObject* daily(GameObject* parent, bool won) {
    GameRecorder* rec = GameRecorder::instance();
    auto lvl = levelManager().currentLevel;
    const std::string day = rec && !rec->dailyDay.empty() ? rec->dailyDay : DailyChallenge::today();
    auto* c = card(parent, "DailyPanel", 1560);
    line(c, "Title", won ? "DAILY SOLVED" : "DAILY MISSED", 40, 110, 80, true, won ? palette::correct : palette::danger);
    line(c, "Day", "Daily challenge " + day, 150, 60, 40, true, palette::textDim);
    const int guesses = rec ? static_cast<int>(rec->guesses.size()) : 0;
    line(c, "Result", won ? resultText(guesses, rec ? rec->seconds : 0) : "Not solved", 215, 90, 60, true);
    // The server's daily tells the number of a given-up attempt a moment after the card opens.
    line(c, "Number", "THE NUMBER WAS " + NumberWas::of(lvl.get()), 305, 50, 34, true, palette::textDim)
        ->gameObject()
        ->addComponent<NumberWas>();

    // What SHARE copies: the day, the guesses and the marks of each guess, never its digits (with many
    // guesses, the first ones and the last).
    const std::string share = rec ? rec->shareText() : std::string();
    const std::string preview = DailyChallenge::sharePreview(share, 8);
    auto* sp = widgets::panel(c, "SharePreview", palette::bgTop, 20);
    sp->rect.setBox(80, 370, 760, 300);
    auto* marks = widgets::label(sp, "Text", preview, 28, false, palette::text);
    marks->gameObject()->rect.stretch(10, 10, 10, 10);
    marks->wrap = true;

    // The day's board of the game service.
    auto* board = GameObject::create("Board", c);
    board->rect.setBox(40, 690, 840, 440);
    auto* bh = widgets::label(board, "Heading", "THE DAY'S BOARD", 34, true, palette::accent);
    bh->gameObject()->rect.setBox(0, 0, 840, 50);
    auto* db = board->addComponent<DailyBoard>();
    db->boardId = rec && !rec->dailyDay.empty() ? DailyChallenge::leaderboardId(rec->dailyDay) : std::string();
    auto* status = widgets::label(board, "Status", "", 30, false, palette::textDim);
    status->gameObject()->rect.setBox(0, 56, 840, 56);
    db->status = status;
    for (int i = 0; i < 5; ++i) db->rows.emplace_back(boardRow(board, "Row" + std::to_string(i + 1), 56.0f + 62.0f * static_cast<float>(i)));
    db->own = boardRow(board, "Own", 56 + 62 * 5 + 10);

    auto* row = buttonBlock(c);
    reviewButton(row, 0, 405);
    auto* shareButton = widgets::button(row, "Share", "SHARE", false, 44);
    shareButton->gameObject()->rect.setBox(435, 0, 405, 130);
    auto* note = widgets::label(c, "ShareNote", "Copied to the clipboard", 30, true, palette::correct);
    note->gameObject()->rect.anchorAt(0.5f, 1, 840, 40, 0, -345);
    auto* noteView = note->gameObject()->addComponent<UIView>();
    noteView->showAnim = UIView::Anim::Fade;
    noteView->showDuration = 0.15f;
    noteView->hideAnim = UIView::Anim::Fade;
    noteView->hideDuration = 0.3f;
    noteView->autoHideAfter = 2;
    noteView->hide(true);
    Ref<UIView> noteRef(noteView);
    shareButton->onClick.add(shareButton, [share, noteRef] {
        Application::setClipboardText(share);
        if (noteRef) noteRef->show();
    });
    auto* home = widgets::button(row, "Home", "HOME", true, 44);
    home->gameObject()->rect.setBox(210, 160, 420, 130);
    home->onClick.add(home, LevelNavigation::home);
    return c->parent();
}

// A loss card: the heading, the cross and the buttons, evenly close (the heading ends at 271, the buttons
// begin 330 above the card's bottom).
constexpr float kLossCardH = 880;
void lossCross(GameObject* c) {
    widgets::icon(c, "Icon", "cross", palette::danger)->gameObject()->rect.anchorAt(0.5f, 0, 200, 200, 0, 410);
}

bool dailyRun() {
    auto lvl = levelManager().currentLevel;
    return lvl && lvl->levelName == DailyChallenge::kLevelName;
}

}  // namespace

GameObject* success(GameObject* parent, LevelControl* presenter) {
    if (dailyRun()) return daily(parent, true);
    const bool puzzle = levelManager().currentPuzzle != nullptr;
    auto* c = card(parent, "SuccessPanel", 1360);
    heading(c, puzzle ? "PUZZLE SOLVED" : "LEVEL COMPLETE", palette::correct);
    stars(c, 300, presenter);
    score(c, 490, presenter);
    GameObject* row = bonus(c, 740, presenter);
    GameObject* video = coinsVideo(c, 740 + kBonusSlot);
    buttons(c, true, LevelNavigation::hasNext());
    auto* slot = c->addComponent<BonusSlot>();
    slot->row = row;
    slot->card = c;
    slot->below.emplace_back(video);
    return c->parent();
}

GameObject* failed(GameObject* parent) {
    if (dailyRun()) return daily(parent, false);
    auto* c = card(parent, "FailedPanel", kLossCardH);
    heading(c, "LEVEL FAILED", palette::danger);
    lossCross(c);
    buttons(c, true, false);
    return c->parent();
}

GameObject* failedPuzzle(GameObject* parent) {
    auto* c = card(parent, "FailedPuzzlePanel", kLossCardH);
    heading(c, "PUZZLE FAILED", palette::danger);
    lossCross(c);
    buttons(c, true, false);
    return c->parent();
}

GameObject* pvpSuccess(GameObject* parent, LevelControl* presenter) {
    const auto rated = duelRating();
    auto* c = card(parent, "PvpSuccessPanel", 1160 + (rated ? kRatingH : 0));
    line(c, "Title", "VICTORY", 40, 110, 80, true, palette::correct);
    medals(c, "PlayerMedals", "YOU", 60, 200, true, true);
    medals(c, "OpponentMedals", "OPPONENT", 500, 200, false, false);
    bonus(c, 500, presenter);
    if (rated) rating(c, 640, *rated);
    pvpHome(c);
    return c->parent();
}

GameObject* pvpFailed(GameObject* parent) {
    const auto rated = duelRating();
    auto* c = card(parent, "PvpFailedPanel", 1060 + (rated ? kRatingH : 0));
    line(c, "Title", "DEFEAT", 40, 110, 80, true, palette::danger);
    medals(c, "PlayerMedals", "YOU", 60, 200, true, false);
    medals(c, "OpponentMedals", "OPPONENT", 500, 200, false, false);
    if (rated) rating(c, 510, *rated);
    pvpHome(c);
    return c->parent();
}

}  // namespace qv::endpanels
