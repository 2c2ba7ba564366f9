#pragma once
#include <string>
#include <vector>

#include "ui/Selectable.h"

namespace qv {

// A closed box showing the chosen option; a press opens the list below it, a press on an item picks it.
class Dropdown : public Selectable {
public:
    std::vector<std::string> options;
    int value() const { return value_; }
    void setValue(int v, bool notify = true);
    bool expanded() const { return expanded_; }
    void setExpanded(bool on) { expanded_ = on; }
    Event<int> onValueChanged;
    float fontSize = 44;

    // The open list's box and the item under `p` (-1 when none).
    Rect listRect() const;
    int itemAt(Vec2 p) const;
    bool press(Vec2 p) override;
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    // The open list is drawn over everything else.
    void drawList(DrawList& dl, float alpha) const;
    const char* kindName() const override { return "Dropdown"; }
    std::string valueText() const override;

private:
    int value_ = 0;
    bool expanded_ = false;
};

}  // namespace qv
