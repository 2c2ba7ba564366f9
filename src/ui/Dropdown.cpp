/*
 * Keeps a chosen index into options and an open flag, and draws the box and the open list
 * separately. A press on the closed box opens the list; the next press closes it, picking an item
 * if it landed on one. Hit testing and drawing share listRect and the box height, so the rows seen
 * are the rows pressed.
 */
#include "ui/Dropdown.h"

namespace qv {

void Dropdown::setValue(int v, bool notify) {
    // Refusing the current value means listeners hear real changes only; an empty list takes no
    // value.
    if (options.empty() || v < 0 || v >= static_cast<int>(options.size()) || v == value_) return;
    value_ = v;
    if (notify) onValueChanged.invoke(value_);
}

Rect Dropdown::listRect() const {
    const Rect& r = worldRect();
    return {r.x, r.y + r.h, r.w, r.h * static_cast<float>(options.size())};
}

int Dropdown::itemAt(Vec2 p) const {
    const Rect l = listRect();
    if (!l.contains(p) || worldRect().h <= 0) return -1;
    // Rows are one box height each: with h 80 and the list at y 180, a press at y 270 gives 90 /
    // 80, row 1. The height test above avoids dividing by zero.
    return static_cast<int>((p.y - l.y) / worldRect().h);
}

bool Dropdown::press(Vec2 p) {
    if (expanded_) {
        const int i = itemAt(p);
        // Closed before setValue, so a listener sees the list already shut.
        expanded_ = false;
        if (i >= 0) setValue(i);
        return true;
    }
    expanded_ = true;
    return true;
}

void Dropdown::draw(DrawList& dl, const Rect& r, float alpha) const {
    auto& box = dl.add(DrawCmd::Rect, r);
    box.color = palette::raised.withAlpha(alpha);
    box.radius = 20;
    box.borderColor = palette::border.withAlpha(alpha);
    box.borderWidth = 2;
    auto& t = dl.add(DrawCmd::Text, {r.x + 28, r.y, r.w - r.h - 28, r.h});
    t.runs = {{valueText(), palette::text}};
    t.fontSize = fontSize;
    t.halign = HAlign::Left;
    t.alpha = alpha;
    auto& a = dl.add(DrawCmd::Icon, {r.x + r.w - r.h * 0.8f, r.y + r.h * 0.25f, r.h * 0.5f, r.h * 0.5f});
    a.name = expanded_ ? "up" : "down";
    a.color = palette::textDim.withAlpha(alpha);
}

void Dropdown::drawList(DrawList& dl, float alpha) const {
    const Rect l = listRect();
    auto& bg = dl.add(DrawCmd::Rect, l);
    bg.color = palette::panel.withAlpha(alpha);
    bg.radius = 20;
    bg.borderColor = palette::accent.withAlpha(alpha);
    bg.borderWidth = 2;
    const float h = worldRect().h;
    for (size_t i = 0; i < options.size(); ++i) {
        const Rect item{l.x, l.y + h * static_cast<float>(i), l.w, h};
        if (static_cast<int>(i) == value_) {
            auto& sel = dl.add(DrawCmd::Rect, {item.x + 6, item.y + 6, item.w - 12, item.h - 12});
            sel.color = palette::accent.withAlpha(0.35f * alpha);
            sel.radius = 14;
        }
        auto& t = dl.add(DrawCmd::Text, {item.x + 28, item.y, item.w - 56, item.h});
        t.runs = {{options[i], palette::text}};
        t.fontSize = fontSize;
        t.halign = HAlign::Left;
        t.alpha = alpha;
    }
}

std::string Dropdown::valueText() const {
    // options is public and can shrink after a value was set, so the index is checked again.
    if (value_ < 0 || value_ >= static_cast<int>(options.size())) return "";
    return options[static_cast<size_t>(value_)];
}

}  // namespace qv
