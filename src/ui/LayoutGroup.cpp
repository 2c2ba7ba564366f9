/*
 * Places the active children by writing their boxes, measured from the group's own corner: only
 * the width and height of box are used. Grid cells have a fixed size; rows and columns keep each
 * child's length and run in child order. The returned extent includes padding, so a caller can
 * size the group to it.
 */
#include "ui/LayoutGroup.h"

#include <algorithm>

#include "engine/GameObject.h"

namespace qv {

float LayoutGroup::arrange(const Rect& box) {
    std::vector<GameObject*> kids;
    for (auto& c : gameObject()->children())
        if (c->activeSelf() && !c->destroyRequested()) kids.push_back(c.get());
    if (kind == Kind::Grid) {
        const float sy = spacingY < 0 ? spacing : spacingY;
        const float innerW = box.w - padLeft - padRight;
        // n cells have n - 1 gaps, hence the extra spacing: (440 + 10) / (100 + 10) gives 4
        // columns. At least one column keeps the divisions below valid.
        int cols = columns > 0 ? columns : std::max(1, static_cast<int>((innerW + spacing) / (cellSize.x + spacing)));
        const float rowW = cols * cellSize.x + (cols - 1) * spacing;
        const float x0 = padLeft + (center ? std::max(0.0f, (innerW - rowW) / 2) : 0);
        for (size_t i = 0; i < kids.size(); ++i) {
            const int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
            kids[i]->rect.setBox(x0 + col * (cellSize.x + spacing), padTop + row * (cellSize.y + sy), cellSize.x, cellSize.y);
        }
        // Rounds up: 10 children in 4 columns take 13 / 4 = 3 rows.
        const int rows = kids.empty() ? 0 : (static_cast<int>(kids.size()) + cols - 1) / cols;
        return padTop + padBottom + (rows > 0 ? rows * cellSize.y + (rows - 1) * sy : 0);
    }
    const bool row = kind == Kind::Row;
    // A child's length along the axis is its own box size (offsetMax - offsetMin of a fixed box).
    auto lengthOf = [&](GameObject* k) {
        auto& r = k->rect;
        return row ? (r.offsetMax.x - r.offsetMin.x) : (r.offsetMax.y - r.offsetMin.y);
    };
    float total = 0;
    for (auto* k : kids) total += lengthOf(k);
    // size() - 1 is unsigned and would wrap for an empty group.
    total += kids.empty() ? 0 : spacing * static_cast<float>(kids.size() - 1);
    const float inner = row ? box.w - padLeft - padRight : box.h - padTop - padBottom;
    // With fitContent the children start at the padding, as the group is meant to take their size.
    // Otherwise content too long for the box starts there too, never before it.
    float pos = (row ? padLeft : padTop) + (center && !fitContent ? std::max(0.0f, (inner - total) / 2) : 0);
    for (auto* k : kids) {
        const float len = lengthOf(k);
        auto& r = k->rect;
        if (row) {
            const float h = stretchCross ? box.h - padTop - padBottom : r.offsetMax.y - r.offsetMin.y;
            const float y = stretchCross ? padTop : padTop + (box.h - padTop - padBottom - h) / 2;
            r.setBox(pos, y, len, h);
        } else {
            const float w = stretchCross ? box.w - padLeft - padRight : r.offsetMax.x - r.offsetMin.x;
            const float x = stretchCross ? padLeft : padLeft + (box.w - padLeft - padRight - w) / 2;
            r.setBox(x, pos, w, len);
        }
        pos += len + spacing;
    }
    return (row ? padLeft + padRight : padTop + padBottom) + total;
}

}  // namespace qv
