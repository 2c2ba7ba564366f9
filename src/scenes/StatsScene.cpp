#include "scenes/StatsScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "app/navigation/ButtonClickHandle.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "game/meta/StatsStore.h"
#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"
#include "scenes/MenuChrome.h"
#include "ui/Selectable.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

constexpr int kMaxBars = 12;  // wins of 12 guesses or more share the last bar
constexpr float kChartY = 1080, kChartH = 620;

std::string oneDecimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

std::string gamesInAll(size_t n) { return std::to_string(n) + (n == 1 ? " game in all \u00B7 " : " games in all \u00B7 "); }

std::string timeText(const std::optional<double>& seconds) {
    if (!seconds) return "\u2014";
    char buf[32];
    if (*seconds < 60) {
        std::snprintf(buf, sizeof buf, "%.1f s", *seconds);
    } else {
        const int m = static_cast<int>(*seconds / 60);
        std::snprintf(buf, sizeof buf, "%d:%04.1f", m, *seconds - 60.0 * m);
    }
    return buf;
}

// Fills the screen from the store for the chosen mode; a tab press chooses another.
class StatsView : public Component {
public:
    std::string mode;
    std::map<std::string, Ref<Image>> tabFaces;
    std::map<std::string, Ref<Text>> tabTexts;
    std::map<std::string, Ref<Text>> figures;  // value labels by figure name
    Ref<Text> title, assisted, empty, footer;
    std::vector<Ref<GameObject>> bars;
    // The online tab's rating row: the server's rating of the player (its "Ranked" board) and what the
    // last duel of this session did to it.
    Ref<GameObject> ratingRow;
    Ref<Text> ratingValue, ratingChange;
    std::optional<int64_t> rating;

    void choose(const std::string& m) {
        mode = m;
        refresh();
    }

    void refresh() {
        StatsStore* store = StatsStore::get();
        const ModeStats s = store->stats().summary(mode);
        for (auto& [name, face] : tabFaces)
            if (face) face->color = name == mode ? palette::accent : palette::raised;
        for (auto& [name, t] : tabTexts)
            if (t) t->color = name == mode ? palette::bgTop : palette::text;
        if (title) title->setText(statsModeCaption(mode));
        set("Played", std::to_string(s.played));
        set("WinPercent", std::to_string(s.winPercent) + "%");
        set("CurrentStreak", std::to_string(s.currentStreak));
        set("BestStreak", std::to_string(s.bestStreak));
        set("AverageGuesses", s.won ? oneDecimal(s.averageGuesses) : "\u2014");
        set("BestTime", timeText(s.bestTime));
        if (assisted)
            assisted->setText(s.assisted ? std::to_string(s.assisted) + (s.assisted == 1 ? " game" : " games") +
                                               " played with codes left shown"
                                         : "");

        // Wins by guesses: one bar per count from 1 up to the most used (the last bar holds the rest).
        std::array<int, kMaxBars + 1> wins{};
        for (const auto& [g, n] : s.distribution) wins[static_cast<size_t>(std::clamp(g, 1, kMaxBars))] += n;
        int top = 0, rowsUsed = 0;
        for (int g = 1; g <= kMaxBars; ++g) {
            top = std::max(top, wins[static_cast<size_t>(g)]);
            if (wins[static_cast<size_t>(g)] > 0) rowsUsed = g;
        }
        rowsUsed = std::max(rowsUsed, 6);
        const int highlight = s.lastGuesses > 0 ? std::clamp(s.lastGuesses, 1, kMaxBars) : 0;
        const float rowH = (kChartH - 90) / static_cast<float>(rowsUsed);
        for (int g = 1; g <= kMaxBars; ++g) {
            GameObject* bar = bars[static_cast<size_t>(g - 1)].get();
            if (!bar) continue;
            const bool shown = s.won > 0 && g <= rowsUsed;
            bar->setActive(shown);
            if (!shown) continue;
            bar->rect.setBox(30, 80 + static_cast<float>(g - 1) * rowH, 940, rowH - 8);
            const int n = wins[static_cast<size_t>(g)];
            const float share = top > 0 ? static_cast<float>(n) / static_cast<float>(top) : 0;
            const float trackW = 940 - 110 - 20;
            if (GameObject* fill = bar->findChild("Fill")) {
                fill->rect.setBox(110, 0, std::max(56.0f, share * trackW), rowH - 8);
                if (auto* img = fill->getComponent<Image>()) img->color = g == highlight ? palette::correct : palette::raised;
            }
            if (GameObject* c = bar->findChild("Fill/Count"))
                if (auto* t = c->getComponent<Text>()) {
                    t->setText(std::to_string(n));
                    t->color = g == highlight ? palette::bgTop : palette::text;
                }
            if (GameObject* l = bar->findChild("Label"))
                if (auto* t = l->getComponent<Text>()) t->setText(g == kMaxBars ? std::to_string(g) + "+" : std::to_string(g));
        }
        if (empty) empty->setText(s.won ? "" : "No wins here yet");
        showRating();
        if (footer)
            footer->setText(gamesInAll(store->stats().games().size()) +
                            (store->cloudSynced() ? "kept on this device and in the cloud" : "kept on this device"));
    }

    void showRating() {
        const bool shown = mode == "Online" && rating.has_value();
        if (ratingRow) ratingRow->setActive(shown);
        if (!shown) return;
        if (ratingValue) ratingValue->setText(std::to_string(*rating));
        MultiPlayerManager* m = MultiPlayerManager::instance();
        const auto last = m ? m->refereedDuel().rating() : std::nullopt;
        const std::optional<int> d = last ? last->change : std::nullopt;
        if (ratingChange) {
            ratingChange->setText(!d ? "" : (*d > 0 ? "+" : *d < 0 ? "-" : "\u00B1") + std::to_string(std::abs(*d)) + " last duel");
            ratingChange->color = !d || *d == 0 ? palette::textDim : *d > 0 ? palette::correct : palette::danger;
        }
    }

    const char* kindName() const override { return "StatsView"; }

protected:
    void start() override {
        refresh();
        // Only a server that referees duels rates players.
        GameServices* gs = GameServices::instance();
        if (!gs || !gs->isSignedIn() || !gs->refereesDuels()) return;
        Ref<StatsView> self(this);
        gs->loadPlayerRank("Ranked", [self](GameServices::Status st, const std::optional<GameServices::ScoreEntry>& e) {
            if (!self || st != GameServices::Status::Success || !e) return;
            self->rating = e->score;
            self->showRating();
        });
    }
    void update() override {
        // The cloud copy may arrive while the screen is open.
        const bool synced = StatsStore::get()->cloudSynced();
        const size_t games = StatsStore::get()->stats().games().size();
        if (synced != lastSynced_ || games != lastGames_) {
            lastSynced_ = synced;
            lastGames_ = games;
            refresh();
        }
    }

private:
    void set(const std::string& name, const std::string& v) {
        auto it = figures.find(name);
        if (it != figures.end() && it->second) it->second->setText(v);
    }
    bool lastSynced_ = false;
    size_t lastGames_ = 0;
};

// The mode the screen opens on: the last game's, else the first campaign type.
std::string openingMode(StatsStore& store) {
    const auto& games = store.stats().games();
    if (!games.empty()) return games.back().mode;
    return "Duel";
}

}  // namespace

std::string statsModeCaption(const std::string& mode) {
    static const std::map<std::string, std::string> captions = {
        {"Tutorial", "TUTORIAL"},       {"Duel", "DUEL"},       {"TimeTrial", "TIME TRIAL"},
        {"Steps", "TRIES"},             {"TimedCheckPoints", "CHECKPOINTS"}, {"TimedDuel", "TIMED DUEL"},
        {"Puzzle", "PUZZLES"},          {"Online", "ONLINE"},   {"Daily", "DAILY"}};
    auto it = captions.find(mode);
    return it == captions.end() ? mode : it->second;
}

void buildStatsScene(const ScreenContext& ctx) {
    ctx.navigation();
    auto* root = widgets::screenRoot("Stats");
    root->addComponent<ButtonClickHandle>();
    menu::topBar(root, "STATS");
    auto* view = root->addComponent<StatsView>();
    view->mode = openingMode(ctx.stats());

    // Mode tabs, three a row.
    auto* modes = GameObject::create("Modes", root);
    modes->rect.setBox(40, 210, 1000, 290);
    const auto& list = Statistics::modes();
    Ref<StatsView> ref(view);
    for (size_t i = 0; i < list.size(); ++i) {
        const float x = static_cast<float>(i % 3) * 340, y = static_cast<float>(i / 3) * 96;
        auto* tab = widgets::panel(modes, list[i], palette::raised, 40);
        tab->rect.setBox(x, y, 320, 84);
        auto* b = tab->addComponent<Button>();
        const std::string m = list[i];
        b->onClick.add(view, [ref, m] {
            if (ref) ref->choose(m);
        });
        auto* t = widgets::label(tab, "Text", statsModeCaption(m), 34, true);
        t->wrap = false;
        view->tabFaces[m] = tab->getComponent<Image>();
        view->tabTexts[m] = t;
    }

    auto* title = widgets::label(root, "ModeTitle", "", 64, true);
    title->gameObject()->rect.setBox(40, 520, 1000, 90);
    view->title = title;

    // Six figures in two rows of three.
    auto* figures = GameObject::create("Figures", root);
    figures->rect.setBox(40, 620, 1000, 380);
    struct Figure {
        const char* name;
        const char* caption;
    };
    static const Figure figs[] = {{"Played", "PLAYED"},          {"WinPercent", "WIN %"},
                                  {"CurrentStreak", "STREAK"},   {"BestStreak", "BEST STREAK"},
                                  {"AverageGuesses", "AVG GUESSES"}, {"BestTime", "BEST TIME"}};
    for (size_t i = 0; i < 6; ++i) {
        auto* tile = widgets::panel(figures, figs[i].name, palette::panel, 28);
        tile->rect.setBox(static_cast<float>(i % 3) * 340, static_cast<float>(i / 3) * 190, 320, 176);
        auto* v = widgets::label(tile, "Value", "0", 72, true);
        v->gameObject()->rect.setBox(0, 14, 320, 100);
        v->wrap = false;
        auto* c = widgets::label(tile, "Caption", figs[i].caption, 30, true, palette::textDim);
        c->gameObject()->rect.setBox(0, 116, 320, 44);
        view->figures[figs[i].name] = v;
    }
    auto* assisted = widgets::label(root, "Assisted", "", 30, false, palette::textDim);
    assisted->gameObject()->rect.setBox(40, 1010, 1000, 50);
    view->assisted = assisted;

    // Wins by number of guesses; the last game's bar in the Correct colour.
    auto* chart = widgets::panel(root, "Chart", palette::panel, 28);
    chart->rect.setBox(40, kChartY, 1000, kChartH);
    menu::heading(chart, "Heading", "GUESS DISTRIBUTION", 30, 14, 940, 40);
    for (int g = 1; g <= kMaxBars; ++g) {
        auto* bar = GameObject::create("Bar" + std::to_string(g), chart);
        auto* label = widgets::label(bar, "Label", std::to_string(g), 34, true, palette::textDim);
        label->gameObject()->rect.anchorMin = {0, 0};
        label->gameObject()->rect.anchorMax = {0, 1};
        label->gameObject()->rect.offsetMin = {0, 0};
        label->gameObject()->rect.offsetMax = {90, 0};
        auto* fill = widgets::panel(bar, "Fill", palette::raised, 14);
        fill->getComponent<Image>()->borderWidth = 0;
        auto* count = widgets::label(fill, "Count", "0", 32, true);
        count->gameObject()->rect.stretch(8, 0, 14, 0);
        count->halign = HAlign::Right;
        count->wrap = false;
        view->bars.emplace_back(bar);
    }
    auto* emptyNote = widgets::label(chart, "Empty", "", 34, false, palette::textDim);
    emptyNote->gameObject()->rect.setBox(0, kChartH / 2 - 30, 1000, 60);
    view->empty = emptyNote;

    auto* footer = widgets::label(root, "Footer", "", 30, false, palette::textDim);
    footer->gameObject()->rect.setBox(40, kChartY + kChartH + 30, 1000, 50);
    view->footer = footer;

    auto* ratingRow = widgets::panel(root, "Rating", palette::panel, 28);
    ratingRow->rect.setBox(40, kChartY + kChartH + 100, 1000, 110);
    auto* caption = widgets::label(ratingRow, "Caption", "RATING", 34, true, palette::textDim);
    caption->gameObject()->rect.setBox(40, 0, 260, 110);
    caption->halign = HAlign::Left;
    auto* value = widgets::label(ratingRow, "Value", "", 64, true);
    value->gameObject()->rect.setBox(300, 0, 260, 110);
    auto* change = widgets::label(ratingRow, "Change", "", 34, true, palette::textDim);
    change->gameObject()->rect.setBox(560, 0, 400, 110);
    change->halign = HAlign::Right;
    ratingRow->setActive(false);
    view->ratingRow = ratingRow;
    view->ratingValue = value;
    view->ratingChange = change;
}

}  // namespace qv
