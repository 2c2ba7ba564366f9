// What the player must read is never covered. Every step of every tutorial and every win and loss of every
// level type is played through the automation interface; at each look the element rects of the screen are
// judged: a tutorial card keeps clear of what its step points at (and of the pre-level card it talks about),
// inside the screen, with no dim over the lit element; a result effect never lies on the digits or counts of
// a feedback card or of a history line; a turn banner never hides the newest line or a feedback card; the
// duel's own-number pad leaves its card's rows, RANDOM, the countdown and START in view.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "support/GamePlayer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using nlohmann::json;
using qvtest::Subprocess;

namespace {

namespace fs = std::filesystem;

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    // Touching edges do not count: a shared border is not an overlap.
    bool overlaps(const Box& o, float slack = 1) const {
        return !empty() && !o.empty() && x + slack < o.x + o.w && o.x + slack < x + w && y + slack < o.y + o.h &&
               o.y + slack < y + h;
    }
    bool inside(const Box& o, float slack = 1) const {
        return x + slack >= o.x && y + slack >= o.y && x + w <= o.x + o.w + slack && y + h <= o.y + o.h + slack;
    }
    Box unite(const Box& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        const float l = std::min(x, o.x), t = std::min(y, o.y);
        return {l, t, std::max(x + w, o.x + o.w) - l, std::max(y + h, o.y + o.h) - t};
    }
    std::string str() const {
        std::ostringstream s;
        s << "[" << x << "," << y << " " << w << "x" << h << "]";
        return s.str();
    }
};

// One active element of the screen: its path from its root, kind, rect and text.
struct Node {
    std::string path, name, kind, text;
    Box box;
};

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

void flatten(const json& n, const std::string& prefix, std::vector<Node>& out) {
    if (!n.value("active", false)) return;
    Node e;
    e.name = n.value("name", std::string());
    e.path = prefix.empty() ? e.name : prefix + "/" + e.name;
    e.kind = n.value("kind", std::string());
    e.text = n.contains("text") && n["text"].is_string() ? n["text"].get<std::string>() : "";
    if (n.contains("rect") && n["rect"].size() == 4)
        e.box = {n["rect"][0].get<float>(), n["rect"][1].get<float>(), n["rect"][2].get<float>(), n["rect"][3].get<float>()};
    out.push_back(e);
    if (n.contains("children"))
        for (const auto& c : n["children"]) flatten(c, e.path, out);
}

// The screen at one moment, and what on it must stay readable.
struct Look {
    std::vector<Node> nodes;

    std::vector<const Node*> where(const std::function<bool(const Node&)>& f) const {
        std::vector<const Node*> v;
        for (const auto& n : nodes)
            if (f(n)) v.push_back(&n);
        return v;
    }
    const Node* find(const std::function<bool(const Node&)>& f) const {
        for (const auto& n : nodes)
            if (f(n)) return &n;
        return nullptr;
    }
    static bool countsOrDigits(const Node& n) { return n.name == "Guess" || n.name == "Correct" || n.name == "Misplaced"; }

    // The cards that show one guess large: the player's, the computer's, the online opponent's.
    std::vector<const Node*> feedbackCards() const {
        return where([](const Node& n) {
            return (has(n.path, "/FeedbackAnim/Feedback/Card") && n.name == "Card") || n.name == "AiFeedback" ||
                   n.name == "SuperAiFeedback" || n.name == "OpponentFeedback";
        });
    }
    std::vector<const Node*> cardDigits() const {
        return where([](const Node& n) {
            return countsOrDigits(n) && (has(n.path, "/FeedbackAnim/Feedback/Card/Line/") || has(n.path, "AiFeedback/Line/") ||
                                         has(n.path, "/OpponentFeedback/Result/Line/"));
        });
    }
    Box historyView() const {
        const Node* s = find([](const Node& n) { return n.name == "HistoryScroll"; });
        return s ? s->box : Box{};
    }
    // History digits in view and not under an opaque feedback card.
    std::vector<const Node*> historyDigits() const {
        const Box view = historyView();
        const auto cards = feedbackCards();
        return where([&](const Node& n) {
            if (!countsOrDigits(n) || !has(n.path, "/HistoryScroll/Lines/Line/") || !n.box.overlaps(view)) return false;
            return std::none_of(cards.begin(), cards.end(), [&](const Node* c) { return n.box.inside(c->box); });
        });
    }
    // The newest line in view: the last one, the list only grows.
    Box newestLine() const {
        const Box view = historyView();
        Box last;
        for (const auto& n : nodes)
            if (n.name == "Line" && has(n.path, "/HistoryScroll/Lines/Line") && n.box.overlaps(view)) last = n.box;
        return last;
    }
};

const std::set<std::string>& resultEffects() {
    static const std::set<std::string> s = {"VictoryEffect", "CorrectEffect", "DefeatEffect", "TimesUp", "OutOfTries",
                                            "WrongAnswer",   "SuperModeEffect", "SuperAiTurnEffect"};
    return s;
}

// Everything wrong with one look, one line each.
std::vector<std::string> problems(const Look& look) {
    std::vector<std::string> out;
    const Box screen{0, 0, 1080, 1920};
    const auto cardDigits = look.cardDigits();
    const auto lineDigits = look.historyDigits();
    const auto cards = look.feedbackCards();

    auto against = [&](const Node& fx, const std::vector<const Node*>& readable, const char* what) {
        for (const Node* r : readable)
            if (fx.box.overlaps(r->box))
                out.push_back(fx.path + " " + fx.box.str() + " covers " + what + " " + r->path + " \"" + r->text + "\" " +
                              r->box.str());
    };

    // Result effects: their words, icons and answer row.
    for (const Node& n : look.nodes) {
        const auto slash = n.path.find("/Effects/");
        if (slash == std::string::npos) continue;
        const std::string rest = n.path.substr(slash + 9);
        const std::string effect = rest.substr(0, rest.find('/'));
        if (!resultEffects().count(effect) || rest == effect || (n.kind != "Text" && n.kind != "Image")) continue;
        against(n, cardDigits, "feedback card");
        against(n, lineDigits, "history line");
        if (!n.box.inside(screen)) out.push_back(n.path + " " + n.box.str() + " leaves the screen");
    }
    // The stars of a good guess sit on the player's own card.
    for (const Node* s : look.where([](const Node& n) { return n.name == "Stars" && has(n.path, "/FeedbackAnim/"); })) {
        against(*s, cardDigits, "feedback card");
        against(*s, lineDigits, "history line");
    }
    // Turn banners.
    for (const Node* b : look.where([](const Node& n) {
             return has(n.path, "/Effects/") && (n.name == "PlayerTurnBanner" || n.name == "AiTurnBanner");
         })) {
        const Box newest = look.newestLine();
        if (b->box.overlaps(newest)) out.push_back(b->path + " " + b->box.str() + " hides the newest line " + newest.str());
        for (const Node* c : cards)
            if (b->box.overlaps(c->box)) out.push_back(b->path + " " + b->box.str() + " hides " + c->path + " " + c->box.str());
    }
    // The computer's guess card lies over its own panel, not over the player's history.
    for (const Node* c : look.where([](const Node& n) { return n.name == "AiFeedback" || n.name == "SuperAiFeedback"; }))
        if (c->box.overlaps(look.historyView())) out.push_back(c->path + " " + c->box.str() + " covers the history " + look.historyView().str());
    // The own-number pad: it leaves its card's rows, RANDOM, the blocks, the countdown and START in view.
    for (const Node* pad : look.where([](const Node& n) { return n.name == "MiniNumpad" && has(n.path, "/Card/MiniNumpad"); })) {
        const std::string card = pad->path.substr(0, pad->path.rfind('/'));
        for (const Node* o : look.where([&](const Node& n) {
                 if (n.path.rfind(card + "/", 0) != 0 || has(n.path, "/MiniNumpad")) return false;
                 const std::string rest = n.path.substr(card.size() + 1);
                 return rest.rfind("Rows/", 0) == 0 || rest == "SecretNumberChoice/Randomize" ||
                        rest == "SecretNumberChoice/SecretBlocks" || rest == "Countdown" || rest == "Start" ||
                        rest == "WaitingText";
             }))
            if (pad->box.overlaps(o->box))
                out.push_back(pad->path + " " + pad->box.str() + " covers " + o->path + " " + o->box.str());
        if (!pad->box.inside(screen)) out.push_back(pad->path + " " + pad->box.str() + " leaves the screen");
    }
    // Tutorial cards.
    for (const Node& root : look.nodes) {
        if (root.path != "Notifications/TutorialPopup" && root.path != "Notifications/TutorialPopupTop") continue;
        Box card;
        for (const Node* c : look.where([&](const Node& n) {
                 return n.path == root.path + "/Card" || n.path == root.path + "/Card/Badge";
             }))
            card = card.unite(c->box);
        if (!card.inside(screen)) out.push_back(root.path + " card " + card.str() + " leaves the screen");
        std::vector<const Node*> focus = look.where([](const Node& n) {
            return n.path.rfind("TutorialLayer/Highlight_", 0) == 0 && n.path.find('/', 24) == std::string::npos;
        });
        if (const Node* pre = look.find([](const Node& n) { return n.path == "LevelScreen/PreLevel/Card"; })) focus.push_back(pre);
        // The dim lies around what the step is about, not on it.
        const auto dims = look.where([&](const Node& n) { return n.name == "Dim" && n.path == root.path + "/Dim"; });
        if (!focus.empty() && dims.empty()) out.push_back(root.path + " dims the whole screen, " + focus[0]->path + " too");
        for (const Node* f : focus) {
            if (card.overlaps(f->box)) out.push_back(root.path + " card " + card.str() + " covers " + f->path + " " + f->box.str());
            for (const Node* d : dims)
                if (d->box.overlaps(f->box, 16)) out.push_back(d->path + " " + d->box.str() + " dims " + f->path + " " + f->box.str());
        }
    }
    return out;
}

// One game in its own data folder, looked at as it goes.
class Game {
public:
    struct Options {
        bool tutorials = false;
        int levelsBeaten = 0;
    };

    Game(const std::string& tag, const Options& o) : tag_(tag), folder_("overlap-" + tag), dir_(folder_.path()) {
        std::ofstream(dir_ + "/prefs.json") << json{{"Consent_Ads", 0}, {"TutorialStatus", o.tutorials ? 1 : 0}, {"rated", 1}}.dump();
        json levels = json::array();
        for (int i = 0; i < o.levelsBeaten; ++i) levels.push_back(100);
        writeSave({{"seed", 1},
                   {"name", "Alice"},
                   {"medals", 2},
                   {"onlineGames", 0},
                   {"score", 100 * o.levelsBeaten},
                   {"firstTime", false},
                   {"modesFirst", {false, false, false, false}},
                   {"coins", 100},
                   {"abilities", {2, 2, 2, 2, 2}},
                   {"completedLevels", levels},
                   {"completedPuzzles", json::array()}});
        p_ = std::make_unique<Subprocess>(std::vector<std::string>{QORVEX_BIN, "--headless", "--data-dir", dir_, "--seed", "5"});
        ask("today 2026-03-02");
        frames(2);
        signInIfAsked();
    }
    ~Game() {
        if (p_) {
            p_->send("quit");
            p_->wait();
        }
    }

    json ask(const std::string& cmd) { return qvtest::askGame(*p_, cmd, tag_, 60000); }
    json run() {
        json r = ask("state")["run"];
        return r.is_null() ? json::object() : r;
    }
    std::string scene() { return ask("scene").value("scene", std::string()); }
    bool present(const std::string& name) {
        json a = ask("find " + name);
        return a.contains("paths") && !a["paths"].empty();
    }
    bool tap(const std::string& path) { return ask("tap " + path).value("handled", false); }
    void frames(int n) { ask("frames " + std::to_string(n)); }
    std::string secret() { return ask("secret").value("secretNumber", std::string()); }
    json shownPopup() {
        const json all = ask("popups");
        if (all.contains("popups"))
            for (const auto& p : all["popups"])
                if (p.value("shown", false)) return p;
        return nullptr;
    }

    // Looks at the screen and records what is wrong with it, each problem once.
    void look() {
        Look l;
        json t = ask("tree");
        if (t.contains("tree"))
            for (const auto& r : t["tree"]) flatten(r, "", l.nodes);
        ++looks_;
        for (auto& p : problems(l))
            if (seen_.insert(p).second) found_.push_back(p);
    }
    // Frames in steps of `every`, looking after each, until `done` holds; false after `maxFrames`.
    bool watch(const std::function<bool()>& done, int maxFrames, int every = 6) {
        for (int f = 0; f <= maxFrames; f += every) {
            look();
            if (done()) return true;
            frames(every);
        }
        return false;
    }
    void watchFor(double seconds) { watch([] { return false; }, static_cast<int>(seconds * 60)); }

    bool playerMayGuess() {
        json r = run();
        return r.value("levelStarted", false) && r.value("playerTurn", -2) == 0 && !r.value("alreadyFinished", true) &&
               !present("FeedbackAnim/Feedback") && ask("tree **/Check").value("tree", json::object()).value("active", false);
    }
    bool finished() { return run().value("alreadyFinished", false); }
    void start() {
        // A duel's own number: the pop-up pad opened and closed again on the card.
        if (present("SecretBlock0")) {
            ASSERT_TRUE(tap("**/PreLevel/Card/SecretNumberChoice/SecretBlocks/SecretBlock0"));
            watchFor(0.5);
            ASSERT_TRUE(tap("**/PreLevel/Card/SecretNumberChoice/SecretBlocks/SecretBlock0"));
            frames(2);
        }
        ASSERT_TRUE(tap("**/PreLevel/Card/Start"));
        ASSERT_TRUE(watch([&] { return playerMayGuess(); }, 900)) << tag_ << ": play never opened";
    }
    // A guess, then everything that follows it until the player may guess again or the run is over.
    void guess(const std::string& digits) {
        ask("type " + digits);
        ASSERT_TRUE(tap("**/Check")) << tag_ << ": check refused for " << digits;
        watch([&] { return finished() || playerMayGuess(); }, 60 * 30);
    }
    static std::string wrong(const std::string& s) {
        std::string w = s;
        for (char& c : w) c = static_cast<char>('0' + (c - '0' + 1) % 10);
        return w;
    }
    // Two wrong guesses so the history has lines, then the right one and its effect to the end.
    void winAfterTwoMisses() {
        const std::string s = secret();
        guess(wrong(s));
        if (!finished()) guess(wrong(wrong(s)));
        if (!finished()) guess(s);
        watchFor(3.5);
    }
    void concede() {
        ASSERT_TRUE(tap("LevelScreen/TopBar/Menu"));
        frames(2);
        ASSERT_TRUE(tap("LevelScreen/InGameMenu/Card/Concede"));
        watchFor(3.5);
    }
    // Answers an extension offer with Cancel, then the effect of the run's end.
    void declineOfferAndWatch() {
        ASSERT_TRUE(watch([&] { return !shownPopup().is_null(); }, 60 * 200, 30)) << tag_ << ": no offer";
        const json p = shownPopup();
        ASSERT_TRUE(tap("Notifications/" + p["template"].get<std::string>() + "/Card/Buttons/Cancel"));
        watchFor(3.5);
    }

    // Every step of the level's tutorial: each card read and closed with OK, each asked-for press made.
    void walkTutorial() {
        int idle = 0, cards = 0;
        for (int i = 0; i < 400 && idle < 40; ++i) {
            look();
            const json p = shownPopup();
            if (!p.is_null() && (p["template"] == "TutorialPopup" || p["template"] == "TutorialPopupTop")) {
                frames(15);  // the card has scaled in
                look();
                ASSERT_TRUE(tap("Notifications/" + p["template"].get<std::string>() + "/Card/Buttons/OK"));
                ++cards;
                idle = 0;
                frames(2);
                continue;
            }
            json layer = ask("tree TutorialLayer");
            bool pressed = false;
            if (layer.contains("tree") && layer["tree"].contains("children"))
                for (const auto& h : layer["tree"]["children"]) {
                    const std::string name = h.value("name", std::string());
                    if (!h.value("active", false) || name.rfind("Highlight_", 0) != 0) continue;
                    // The one element the step waits for is the one a press gets through to.
                    if (tap("**/" + name.substr(10))) {
                        pressed = true;
                        break;
                    }
                }
            idle = pressed ? 0 : idle + 1;
            frames(pressed ? 4 : 10);
        }
        EXPECT_GT(cards, 0) << tag_ << ": no tutorial card was shown";
    }

    // Menus to the online duel against the robot stand-in, through its pre-match countdown.
    void onlineDuel() {
        for (int i = 0; i < 600 && scene() != "MainMenu"; ++i) {
            if (scene() == "LandingPage") ask("key any");
            if (present("CloseAd")) tap("**/CloseAd");
            signInIfAsked();
            frames(6);
        }
        ASSERT_EQ(scene(), "MainMenu");
        for (int i = 0; i < 20; ++i) {
            if (present("Claim reward")) {
                ask("wait 8");
                tap("**/Claim reward");
            }
            frames(10);
        }
        ASSERT_TRUE(tap("**/DuelOnline"));
        frames(30);
        ASSERT_TRUE(tap("**/QuickMatch"));
        for (int i = 0; i < 200 && scene() != "MultiplayerMatch"; ++i) frames(30);
        ASSERT_EQ(scene(), "MultiplayerMatch");
        // While the match waits for its start, the player picks a digit on the pop-up pad.
        if (present("SecretBlock0")) {
            tap("LevelScreen/PreMatch/Card/SecretNumberChoice/SecretBlocks/SecretBlock0");
            watchFor(0.5);
            tap("LevelScreen/PreMatch/Card/MiniNumpad/M7");
            watchFor(0.5);
        }
        ASSERT_TRUE(watch([&] { return playerMayGuess(); }, 60 * 60, 30)) << "the duel never opened";
    }

    const std::vector<std::string>& found() const { return found_; }
    int looks() const { return looks_; }

private:
    void signInIfAsked() {
        if (!present("SignInDialog")) return;
        ask("set **/PlayerName Alice");
        tap("**/SignInOk");
        frames(3);
    }
    void writeSave(const json& rec) {
        std::ofstream(dir_ + "/profile.json") << rec.dump();
        const std::string cmd = std::string(QORVEX_SAVE_BIN) + " write " + dir_ + "/profile.json " + dir_ + "/QorvexData.dat";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string tag_;
    qvtest::TempDir folder_;
    std::string dir_;
    std::unique_ptr<Subprocess> p_;
    std::set<std::string> seen_;
    std::vector<std::string> found_;
    int looks_ = 0;
};

struct Case {
    const char* name;
    std::string level;  // for `play`; empty: reached through the menus
    Game::Options options;
    std::function<void(Game&)> play;
};

void tutorialThenWin(Game& r) {
    r.walkTutorial();
    if (!r.finished()) {
        ASSERT_TRUE(r.watch([&] { return r.playerMayGuess() || r.finished(); }, 600));
        if (!r.finished()) r.winAfterTwoMisses();
    }
    r.watchFor(3.5);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        // Every tutorial, step by step, and the win that follows it.
        {"TutorialLevel0", "LEVEL0", {true, 0}, tutorialThenWin},
        {"TutorialDuel", "LEVEL1", {true, 1}, tutorialThenWin},
        {"TutorialTimeTrial", "LEVEL2", {true, 2}, tutorialThenWin},
        {"TutorialTries", "LEVEL3", {true, 3}, tutorialThenWin},
        {"TutorialCheckpoints", "LEVEL4", {true, 4}, tutorialThenWin},
        {"TutorialTimedDuel", "LEVEL5", {true, 5}, tutorialThenWin},
        {"TutorialPuzzle", "Puzzle 1", {true, 12}, tutorialThenWin},
        // Wins and losses without tutorials.
        {"DuelWin", "LEVEL1", {false, 1}, [](Game& r) { r.start(); r.winAfterTwoMisses(); }},
        {"DuelConceded", "LEVEL1", {false, 1}, [](Game& r) { r.start(); r.guess(Game::wrong(r.secret())); r.concede(); }},
        {"TimeTrialWin", "LEVEL2", {false, 2}, [](Game& r) { r.start(); r.winAfterTwoMisses(); }},
        {"TimeTrialTimeUp", "LEVEL2", {false, 2}, [](Game& r) {
             r.start();
             r.guess(Game::wrong(r.secret()));
             r.declineOfferAndWatch();
         }},
        {"TriesWin", "LEVEL3", {false, 3}, [](Game& r) { r.start(); r.winAfterTwoMisses(); }},
        {"TriesRunOut", "LEVEL3", {false, 3}, [](Game& r) {
             r.start();
             const std::string w = Game::wrong(r.secret());
             for (int i = 0; i < 40 && r.shownPopup().is_null() && !r.finished(); ++i) r.guess(w);
             r.declineOfferAndWatch();
         }},
        {"CheckpointsWin", "LEVEL4", {false, 4}, [](Game& r) { r.start(); r.winAfterTwoMisses(); }},
        {"CheckpointsWrongPin", "LEVEL4", {false, 4}, [](Game& r) {
             r.start();
             r.guess(Game::wrong(r.secret()));
             r.ask("type " + Game::wrong(r.secret()).substr(0, 1));
             ASSERT_TRUE(r.tap("**/Block0/Pin"));
             r.watchFor(3.5);
         }},
        {"TimedDuelWin", "LEVEL5", {false, 5}, [](Game& r) { r.start(); r.winAfterTwoMisses(); }},
        {"TimedDuelConceded", "LEVEL5", {false, 5}, [](Game& r) { r.start(); r.guess(Game::wrong(r.secret())); r.concede(); }},
        {"PuzzleWin", "Puzzle 2", {false, 12}, [](Game& r) { r.start(); r.winAfterTwoMisses(); }},
        {"PuzzleRunOut", "Puzzle 2", {false, 12}, [](Game& r) {
             r.start();
             const std::string w = Game::wrong(r.secret());
             for (int i = 0; i < 40 && r.shownPopup().is_null() && !r.finished(); ++i) r.guess(w);
             r.declineOfferAndWatch();
         }},
        {"OnlineDuelWin", "", {false, 6}, [](Game& r) { r.onlineDuel(); r.winAfterTwoMisses(); }},
        {"OnlineDuelConceded", "", {false, 6}, [](Game& r) { r.onlineDuel(); r.guess(Game::wrong(r.secret())); r.concede(); }},
    };
    return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Overlaps : public ::testing::TestWithParam<Case> {};

TEST_P(Overlaps, NothingThePlayerMustReadIsCovered) {
#ifndef QORVEX_SAVE_BIN
    GTEST_SKIP() << "qorvex-save is not built";
#else
    const Case& c = GetParam();
    Game r(c.name, c.options);
    if (!c.level.empty()) {
        ASSERT_NE(r.ask("play " + c.level).value("scene", std::string()).find("Scene"), std::string::npos);
        r.frames(30);  // the pre-level card settles
    }
    c.play(r);
    EXPECT_TRUE(r.finished()) << c.name << ": the run did not reach its end";
    // On to the result card, so nothing of the run is still waiting when the game quits.
    r.watch([&] { return r.present("Panel/Card"); }, 60 * 8, 30);
    EXPECT_GT(r.looks(), 20);
    std::string all;
    for (const auto& p : r.found()) all += "\n  " + p;
    EXPECT_TRUE(r.found().empty()) << c.name << ":" << all;
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryTutorialAndResult, Overlaps, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
