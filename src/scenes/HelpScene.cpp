#include "scenes/HelpScene.h"

#include <vector>

#include <map>

#include "app/tutorial/TutorialManager.h"
#include "game/play/Ability.h"
#include "game/play/PreLevelLabels.h"
#include "game/rules/LevelManager.h"
#include "game/rules/Scoring.h"
#include "scenes/MenuChrome.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "ui/ScrollArea.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr float kW = 960;  // content width
constexpr float kTextW = 900;

std::vector<int> digits(const std::string& s) {
    std::vector<int> d;
    for (char c : s) d.push_back(c - '0');
    return d;
}

// Lines a text of this size takes in `width` (a DejaVu Sans character is about half the size wide).
float linesOf(const std::string& text, float size, float width) {
    const size_t perLine = static_cast<size_t>(width / (size * 0.5f));
    return static_cast<float>((text.size() + perLine - 1) / perLine);
}

// A body paragraph; the height follows its length.
float paragraph(GameObject* parent, const std::string& name, const std::string& text, float y, float size = 40,
                Color color = palette::textDim) {
    const float lines = linesOf(text, size, kTextW);
    const float h = lines * size * 1.3f + 12;
    auto* t = widgets::label(parent, name, text, size, false, color);
    t->gameObject()->rect.setBox(30, y, kTextW, h);
    t->halign = HAlign::Left;
    t->valign = VAlign::Top;
    return y + h;
}

float sectionTitle(GameObject* parent, const std::string& name, const std::string& text, float y) {
    menu::heading(parent, name, text, 30, y, kTextW, 60);
    return y + 110;
}

float exampleCard(GameObject* parent, int i, const HelpExample& ex, float y) {
    auto* c = widgets::panel(parent, "Example" + std::to_string(i + 1), palette::raised, 24);
    const auto counts = ex.counts();
    auto spaced = [](const std::string& s) {
        std::string out;
        for (char ch : s) {
            if (!out.empty()) out += ' ';
            out += ch;
        }
        return out;
    };
    auto* hl = widgets::label(c, "HiddenCaption", "hidden", 34, false, palette::textDim);
    hl->gameObject()->rect.setBox(30, 20, 200, 50);
    hl->halign = HAlign::Left;
    auto* h = widgets::label(c, "Hidden", spaced(ex.hidden), 60, true);
    h->gameObject()->rect.setBox(30, 66, 260, 80);
    h->halign = HAlign::Left;
    auto* gl = widgets::label(c, "GuessCaption", "guess", 34, false, palette::textDim);
    gl->gameObject()->rect.setBox(330, 20, 200, 50);
    gl->halign = HAlign::Left;
    auto* g = widgets::label(c, "Guess", spaced(ex.guess), 60, true, palette::accent);
    g->gameObject()->rect.setBox(330, 66, 260, 80);
    g->halign = HAlign::Left;
    auto* cc = widgets::label(c, "Correct", "\u25CF " + std::to_string(counts[0]), 56, true, palette::correct);
    cc->gameObject()->rect.setBox(630, 66, 140, 80);
    auto* mm = widgets::label(c, "Misplaced", "\u25D0 " + std::to_string(counts[1]), 56, true, palette::misplaced);
    mm->gameObject()->rect.setBox(780, 66, 150, 80);
    float bottom = paragraph(c, "Why", ex.why, 160, 36);
    c->rect.setBox(0, y, kW, bottom + 20);
    return y + bottom + 50;
}

struct Entry {
    const char* name;
    const char* icon;
    const char* title;
    const char* text;
};

float entryRow(GameObject* parent, const Entry& e, float y, Color tint) {
    auto* row = GameObject::create(e.name, parent);
    widgets::icon(row, "Icon", e.icon, tint)->gameObject()->rect.setBox(30, 8, 80, 80);
    auto* t = widgets::label(row, "Title", e.title, 46, true);
    t->gameObject()->rect.setBox(140, 0, 790, 70);
    t->halign = HAlign::Left;
    const std::string text = e.text;
    const float lines = linesOf(text, 38, 790);
    const float h = lines * 38 * 1.3f + 10;
    auto* b = widgets::label(row, "Text", text, 38, false, palette::textDim);
    b->gameObject()->rect.setBox(140, 74, 790, h);
    b->halign = HAlign::Left;
    b->valign = VAlign::Top;
    row->rect.setBox(0, y, kW, 74 + h);
    return y + 74 + h + 36;
}

// The mode a tutorial slot teaches, by the type of its level.
std::string replayName(const LevelManager& catalogue, const std::string& slot) {
    if (slot.rfind("Puzzle", 0) == 0) return "Puzzle";
    const int n = LevelManager::levelNumberOf(slot);
    if (n < 0 || static_cast<size_t>(n) >= catalogue.levels.size() || !catalogue.levels[static_cast<size_t>(n)])
        return slot;
    return toString(catalogue.levels[static_cast<size_t>(n)]->type);
}

std::string replayCaption(const LevelManager& catalogue, const std::string& slot) {
    static const std::map<std::string, std::string> captions = {
        {"Tutorial", "BASICS"}, {"Duel", "DUEL"},          {"TimeTrial", "TIME TRIAL"}, {"Steps", "TRIES"},
        {"TimedCheckPoints", "CHECKPOINTS"}, {"TimedDuel", "TIMED DUEL"}, {"Puzzle", "PUZZLE"}};
    auto it = captions.find(replayName(catalogue, slot));
    return it == captions.end() ? slot : it->second;
}

}  // namespace

std::array<int, 2> HelpExample::counts() const {
    const auto h = digits(hidden), g = digits(guess);
    return Scoring::score(g, h, static_cast<int>(h.size()));
}

const std::array<HelpExample, 4>& helpExamples() {
    static const std::array<HelpExample, 4> examples = {{
        {"1234", "1111", "Only the first 1 is in its place. The hidden number has one 1, so the other 1s count for nothing."},
        {"1122", "2211", "Every digit is in the hidden number, none in its place: four misplaced."},
        {"1234", "1243", "1 and 2 are in place; 4 and 3 are there, swapped."},
        {"5078", "9999", "No 9 at all: nothing is correct or misplaced, so every 9 can go."},
    }};
    return examples;
}

void buildHelpScene(const ScreenContext& ctx) {
    ctx.navigation();
    ctx.levels().initializeLevels();
    auto* root = widgets::screenRoot("Help");
    menu::topBar(root, "HOW TO PLAY");

    auto* scrollObj = GameObject::create("HelpScroll", root);
    scrollObj->rect.setBox(60, 210, kW, 1680);
    auto* scroll = scrollObj->addComponent<ScrollArea>();
    auto* content = GameObject::create("Content", scrollObj);
    scroll->content = content;

    float y = 0;
    y = sectionTitle(content, "Goal", "The goal", y);
    y = paragraph(content, "GoalText",
                  "A number of 2 to 7 digits is hidden. Digits may repeat and the first may be 0. Type a guess on the "
                  "number pad and press CHECK: the game tells you how close you are.",
                  y);
    y += 20;
    auto* legend = widgets::panel(content, "Legend", palette::panel, 24);
    auto* lc = widgets::label(legend, "Correct", "\u25CF  Correct: right digit, right place", 42, true, palette::correct);
    lc->gameObject()->rect.setBox(30, 20, 880, 70);
    lc->halign = HAlign::Left;
    auto* lm = widgets::label(legend, "Misplaced", "\u25D0  Misplaced: right digit, elsewhere", 42, true,
                              palette::misplaced);
    lm->gameObject()->rect.setBox(30, 100, 880, 70);
    lm->halign = HAlign::Left;
    legend->rect.setBox(0, y, kW, 190);
    y += 240;

    // Any mode's tutorial again, whatever the tutorial switch says; near the top, in view when the page opens.
    y = sectionTitle(content, "Replay", "Replay a tutorial", y);
    y = paragraph(content, "ReplayText", "Pick a mode: its tutorial level opens with the tutorial.", y);
    auto* replay = GameObject::create("ReplayTutorial", content);
    int shown = 0;
    const auto& slots = TutorialManager::slotNames();
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string slot = slots[i];
        const auto& made = ctx.tutorials().tutorials;
        if (i >= made.size() || !made[i]) continue;  // a slot without tutorial content
        const std::string caption = replayCaption(ctx.levels(), slot);
        auto* b = widgets::button(replay, replayName(ctx.levels(), slot), caption, false, 40);
        b->gameObject()->rect.setBox(static_cast<float>(shown % 2) * 490, static_cast<float>(shown / 2) * 140, 470, 120);
        b->onClick.add(b, [slot] { TutorialManager::replay(slot); });
        ++shown;
    }
    const float replayH = static_cast<float>((shown + 1) / 2) * 140;
    replay->rect.setBox(0, y, kW, replayH);
    y += replayH + 40;

    y = sectionTitle(content, "Examples", "Examples", y);
    for (size_t i = 0; i < helpExamples().size(); ++i) y = exampleCard(content, static_cast<int>(i), helpExamples()[i], y);
    y += 20;

    y = sectionTitle(content, "Levels", "Level types", y);
    // Each type with the icon the pre-level card shows for it.
    const std::string duel = TypeSet::iconOf(LevelType::Duel, false), timeTrial = TypeSet::iconOf(LevelType::TimeTrial, false),
                      steps = TypeSet::iconOf(LevelType::Steps, false), checkpoints = TypeSet::iconOf(LevelType::TimedCheckPoints, false),
                      timedDuel = TypeSet::iconOf(LevelType::TimedDuel, false), puzzle = TypeSet::iconOf(LevelType::Steps, true);
    const Entry levels[] = {
        {"Duel", duel.c_str(), "Duel", "You and the computer race to find each other's number. Take turns; first to crack it wins."},
        {"TimeTrial", timeTrial.c_str(), "Time trial", "Find the number before the clock runs out."},
        {"Steps", steps.c_str(), "Tries", "Find the number within a limited number of tries."},
        {"Checkpoints", checkpoints.c_str(), "Timed checkpoints", "Pin digits you are sure of: each checkpoint says right or wrong and brings time."},
        {"TimedDuel", timedDuel.c_str(), "Timed duel", "A duel against the clock. When the computer's time is up it plays at full strength."},
        {"Puzzles", puzzle.c_str(), "Puzzles", "Hand-made riddles: some guesses are already given. Work out the number in few tries."},
        {"Online", "online", "Online duel", "Play a person. If nobody turns up, a robot takes the seat."},
    };
    for (const Entry& e : levels) y = entryRow(content, e, y, palette::accent);
    y += 10;


    y = sectionTitle(content, "Abilities", "Abilities", y);
    static const Entry abilities[] = {
        {"Reveal", "eye", "Reveal", "Shows one digit of the hidden number in its place."},
        {"Scout", "search", "Scout", "Marks on the number pad the digits that are in the hidden number."},
        {"Link", "link", "Link", "Tells the difference between two digits of the hidden number."},
        {"Freeze", "snowflake", "Freeze", "Stops the clock, the tries and the opponent for a while."},
        {"Stall", "hourglass", "Stall", "Gives you one extra try."},
    };
    // Each ability as the level screen and the shop draw it.
    for (size_t i = 0; i < std::size(abilities); ++i) {
        const Ability::Look look = Ability::lookOf(static_cast<Abilities>(i));
        Entry e = abilities[i];
        e.icon = look.icon;
        y = entryRow(content, e, y, look.tint);
    }
    y = paragraph(content, "AbilitiesText", "Each use costs one unit. Buy more in the shop or win them as rewards.", y);
    content->rect.setBox(0, 0, kW, y + 60);
}

}  // namespace qv
