/*
 * Builds the achievements screen on a service card: a summary line, a scrolling column of rows and
 * a close button. show() draws either the list or a note, so callers with nothing to list pass an
 * empty vector and a message. The rows are a snapshot of the states passed in; nothing refreshes
 * them while the screen is open.
 */
#include "clients/AchievementsView.h"

#include <algorithm>

#include "clients/ServiceScreens.h"
#include "ui/LayoutGroup.h"
#include "ui/ProgressBar.h"
#include "ui/ScrollArea.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// Builds one row of width w. The panel is 14 shorter than kRowH, and the column's spacing of 14
// makes up the difference, so rows repeat every 170.
void row(GameObject* list, const services::AchievementState& s, float w) {
    auto* r = widgets::panel(list, s.def.id, s.unlocked ? palette::raised : palette::panel, 24);
    r->rect.setBox(0, 0, w, AchievementsView::kRowH - 14);
    r->getComponent<Image>()->raycastTarget = false;
    // Locked and unlocked differ by icon and text as well as by colour.
    auto* badge = widgets::panel(r, "Badge", palette::bgTop, 999);
    badge->rect.setBox(20, 18, 120, 120);
    badge->getComponent<Image>()->raycastTarget = false;
    widgets::icon(badge, "Icon", s.unlocked ? "trophy" : "lock", s.unlocked ? palette::stars : palette::textDim)
        ->gameObject()->rect.stretch(26, 26, 26, 26);

    // With w = 920 the text starts at 165 and is 731 wide, ending at 896. An incremental row cuts
    // the description to 561, ending at 726, which leaves the strip from 730 to 896 for the step
    // count and bar.
    const float textX = 165, textW = w - textX - 24;
    auto* title = widgets::label(r, "Title", s.def.title, 44, true, s.unlocked ? palette::text : palette::textDim);
    title->halign = HAlign::Left;
    title->gameObject()->rect.setBox(textX, 12, textW, 56);
    auto* desc = widgets::label(r, "Description", s.def.description, 32, false, palette::textDim);
    desc->halign = HAlign::Left;
    desc->valign = VAlign::Top;
    desc->gameObject()->rect.setBox(textX, 70, s.def.incremental() ? textW - 170 : textW, 80);
    if (s.def.incremental()) {
        auto* steps = widgets::label(r, "Steps", std::to_string(s.steps) + "/" + std::to_string(s.def.totalSteps), 36,
                                     true, s.unlocked ? palette::correct : palette::text);
        steps->halign = HAlign::Right;
        steps->gameObject()->rect.setBox(w - 190, 70, 166, 44);
        auto* barObj = GameObject::create("Progress", r);
        barObj->rect.setBox(w - 190, 120, 166, 18);
        auto* bar = barObj->addComponent<ProgressBar>();
        // The casts avoid integer division: 3 of 10 steps gives 0.3, not 0. Clamping keeps the bar
        // full when the count goes past the total.
        bar->value = std::clamp(static_cast<float>(s.steps) / static_cast<float>(s.def.totalSteps), 0.0f, 1.0f);
        bar->fillColor = s.unlocked ? palette::correct : palette::accent;
        bar->backColor = palette::bgTop;
        bar->radius = 9;
    } else if (s.unlocked) {
        widgets::icon(r, "Done", "check", palette::correct)->gameObject()->rect.setBox(w - 80, 20, 56, 56);
    }
}

}  // namespace

GameObject* AchievementsView::show(const std::vector<services::AchievementState>& states, const std::string& note) {
    auto ov = serviceui::open("AchievementsView", "Achievements", kW, kH);
    const auto unlocked = std::count_if(states.begin(), states.end(), [](const auto& s) { return s.unlocked; });
    // Without a note the line reads like "3 of 12 unlocked".
    const std::string summary =
        note.empty() ? std::to_string(unlocked) + " of " + std::to_string(states.size()) + " unlocked" : note;
    widgets::label(ov.card, "Summary", summary, 38, false, palette::textDim)
        ->gameObject()->rect.setBox(40, 136, kW - 80, 60);

    if (note.empty()) {
        auto* scrollObj = GameObject::create("Scroll", ov.card);
        scrollObj->rect.stretch(30, 210, 30, 200);
        auto* scroll = scrollObj->addComponent<ScrollArea>();
        auto* list = GameObject::create("Achievements", scrollObj);
        scroll->content = list;
        auto* col = list->addComponent<LayoutGroup>();
        col->kind = LayoutGroup::Kind::Column;
        col->spacing = 14;
        col->fitContent = true;
        col->stretchCross = true;
        // The scroll area is inset by 30 on both sides, so a row is kW - 60 = 920 wide.
        for (const auto& s : states) row(list, s, kW - 60);
    }

    GameObject* root = ov.root;
    auto* close = widgets::button(ov.card, "CloseView", "Close", true, 52);
    close->gameObject()->rect.anchorAt(0.5f, 1, 480, 120, 0, -100);
    // The root pointer is captured by value because ov is gone once show() returns.
    close->onClick.add(close, [root] { serviceui::close(root); });
    return root;
}

}  // namespace qv
