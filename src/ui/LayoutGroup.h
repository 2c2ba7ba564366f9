#pragma once
#include "ui/UiElement.h"

namespace qv {

// Arranges the active children in a row, a column or a grid. With fitContent the group's own height
// (column, grid) or width (row) grows to hold them, as scroll contents need.
class LayoutGroup : public Component {
public:
    enum class Kind { Row, Column, Grid };
    Kind kind = Kind::Column;
    unsigned roles() const override { return uiRole::Layout; }
    float spacing = 0;
    float spacingY = -1;  // grid rows; -1: same as spacing
    float padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
    Vec2 cellSize{100, 100};  // grid cells; in a row or column the child's own size along the axis
    int columns = 0;          // grid: 0 fits as many as the width allows
    bool center = true;       // centre the rows/cells across the free space
    bool fitContent = false;
    bool stretchCross = true;  // row/column: children fill the cross axis

    // Positions the children inside `box` (the group's world rect); returns the content extent.
    float arrange(const Rect& box);
    const char* kindName() const override { return "LayoutGroup"; }
};

}  // namespace qv
