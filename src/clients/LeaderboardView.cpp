/*
 * Builds the leaderboard screen from a snapshot of the boards, the top entries and the player's
 * own entry. One public entry point reads that snapshot from the services core, the other takes it
 * ready-made from the caller; both end in the same drawing code, which reads no scores itself.
 * Switching boards goes through a callback that the tabs hold, so the drawing code does not know
 * where the next board's data comes from.
 */
#include "clients/LeaderboardView.h"

#include "clients/ServiceScreens.h"
#include "engine/Debug.h"
#include "platform/ServiceIds.h"
#include "services/ServiceCore.h"
#include "ui/LayoutGroup.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// Draws one entry, for the list and for the player's separate line alike. The rank comes from the
// entry and not from its place in the list, so the separate line can show 37, say. Panels are 94
// high (106 - 12), which centres the 84 avatar at y 5 and the 48 icon at y 23.
void row(GameObject* parent, const std::string& name, services::AccountStore* accounts, const services::ScoreEntry& e,
         bool mine, const char* scoreIcon, Color scoreColor) {
    const float w = LeaderboardView::kW - 60;
    auto* r = widgets::panel(parent, name, mine ? palette::raised : palette::panel, 24);
    r->rect.setBox(0, 0, w, LeaderboardView::kRowH - 12);
    auto* img = r->getComponent<Image>();
    img->raycastTarget = false;
    if (mine) {
        img->borderColor = palette::accent;  // the player's own line, also marked "(you)"
        img->borderWidth = 4;
    }
    auto* rank = widgets::label(r, "Rank", std::to_string(e.rank), 44, true, e.rank <= 3 ? palette::stars : palette::text);
    rank->gameObject()->rect.setBox(10, 0, 100, LeaderboardView::kRowH - 12);
    serviceui::avatar(r, "Avatar", accounts, e.playerId, e.playerName, 84)->rect.setBox(120, 5, 84, 84);
    auto* nm = widgets::label(r, "Name", mine ? e.playerName + " (you)" : e.playerName, 42, mine);
    nm->halign = HAlign::Left;
    nm->wrap = false;
    nm->gameObject()->rect.setBox(225, 0, w - 225 - 290, LeaderboardView::kRowH - 12);
    auto* sc = widgets::label(r, "Score", std::to_string(e.score), 44, true, scoreColor);
    sc->halign = HAlign::Right;
    sc->gameObject()->rect.setBox(w - 290, 0, 200, LeaderboardView::kRowH - 12);
    widgets::icon(r, "ScoreIcon", scoreIcon, scoreColor)->gameObject()->rect.setBox(w - 76, 23, 48, 48);
}

}  // namespace

GameObject* LeaderboardView::show(const std::shared_ptr<services::ServiceCore>& corePtr, const std::string& boardId,
                                  const std::string& playerId) {
    if (!corePtr) return nullptr;
    services::ServiceCore& core = *corePtr;
    Data d;
    d.boards = core.leaderboards().definitions();
    auto top = core.leaderboards().top(boardId, kRows);
    // A failed read leaves the optional unset, which draw reports differently from a board that
    // was read and has no scores.
    if (top.ok()) d.top = top.value;
    if (!playerId.empty()) {
        auto own = core.leaderboards().playerEntry(boardId, playerId);
        if (own.ok()) d.own = own.value;
    }
    // The tabs keep this callback, so it holds the core weakly: an open screen does not prolong
    // the core's life, and a tab clicked after the core is gone does nothing. Otherwise the click
    // runs show again and reads fresh scores.
    std::weak_ptr<services::ServiceCore> weak = corePtr;
    return draw(d, boardId, playerId, &core.accounts(), [weak, playerId](const std::string& id) {
        if (auto c = weak.lock()) LeaderboardView::show(c, id, playerId);
    });
}

GameObject* LeaderboardView::show(const Data& data, const std::string& boardId, const std::string& playerId,
                                  std::function<void(const std::string&)> openBoard) {
    return draw(data, boardId, playerId, nullptr, std::move(openBoard));
}

GameObject* LeaderboardView::draw(const Data& data, const std::string& boardId, const std::string& playerId,
                                  services::AccountStore* accounts, std::function<void(const std::string&)> openBoard) {
    const services::LeaderboardDef* def = nullptr;
    for (const auto& b : data.boards)
        if (b.id == boardId) def = &b;
    // Checked before the overlay is opened, so an unknown id leaves nothing on screen.
    if (!def) {
        Debug::log("Leaderboard view: unknown leaderboard " + boardId);
        return nullptr;
    }
    auto ov = serviceui::open("LeaderboardView", def->title, kW, kH);
    GameObject* root = ov.root;

    // One tab per board; the one on show is in the accent colour.
    auto* tabs = GameObject::create("Tabs", ov.card);
    tabs->rect.setBox(40, 150, kW - 80, 110);
    auto* tabRow = tabs->addComponent<LayoutGroup>();
    tabRow->kind = LayoutGroup::Kind::Row;
    tabRow->spacing = 20;
    const auto& boards = data.boards;
    // The gaps of 20 come off the 900 available before it is shared out: three boards give (900 -
    // 40) / 3, about 287 each.
    const float tabW = boards.empty() ? 0 : (kW - 80 - 20 * static_cast<float>(boards.size() - 1)) / boards.size();
    for (const auto& b : boards) {
        auto* t = widgets::button(tabs, b.id, b.title, b.id == boardId, 44);
        t->gameObject()->rect.setBox(0, 0, tabW, 110);
        const std::string id = b.id;
        // The id and the callback are copied because the click comes after this call has returned.
        // The tab already on show gets no handler.
        if (id != boardId && openBoard) t->onClick.add(t, [openBoard, id] { openBoard(id); });
    }

    const bool medals = boardId == ServiceIds::leaderboard_medals_leaderboard;
    const char* icon = medals ? "medal" : "star";
    const Color tint = medals ? palette::medals : palette::stars;
    auto* list = GameObject::create("Entries", ov.card);
    // Each row takes 94 plus the spacing of 12, which is kRowH, so ten rows fit in 1060 and the
    // list ends at 1350.
    list->rect.setBox(30, 290, kW - 60, kRows * kRowH);
    auto* col = list->addComponent<LayoutGroup>();
    col->kind = LayoutGroup::Kind::Column;
    col->spacing = 12;
    col->center = false;
    bool listed = false;
    if (data.top)
        for (size_t i = 0; i < data.top->size() && i < static_cast<size_t>(kRows); ++i) {
            const auto& e = (*data.top)[i];
            const bool mine = !playerId.empty() && e.playerId == playerId;
            // Remembers whether the player is among the drawn rows, so that their line is not
            // repeated below the list.
            listed = listed || mine;
            row(list, "Row" + std::to_string(i + 1), accounts, e, mine, icon, tint);
        }
    if (!data.top || data.top->empty()) {
        widgets::label(ov.card, "Empty", data.top ? "No scores yet." : "Scores cannot be read now.", 44, false,
                       palette::textDim)
            ->gameObject()->rect.setBox(40, 400, kW - 80, 120);
    }
    if (!listed && !playerId.empty() && data.own) {
        auto* holder = GameObject::create("Own", ov.card);
        // Starts 20 below the space for all ten rows, at 1370, however few are filled.
        holder->rect.setBox(30, 290 + kRows * kRowH + 20, kW - 60, kRowH);
        row(holder, "PlayerRow", accounts, *data.own, true, icon, tint);
    }

    auto* close = widgets::button(ov.card, "CloseView", "Close", true, 52);
    close->gameObject()->rect.anchorAt(0.5f, 1, 480, 120, 0, -100);
    close->onClick.add(close, [root] { serviceui::close(root); });
    return root;
}

}  // namespace qv
