/*
 * Declares a slider that keeps its value private, so changes go through setValue() and its range
 * limits.
 */
#pragma once
#include "ui/Selectable.h"

namespace qv {

// A horizontal slider between minValue and maxValue.
class Slider : public Selectable {
public:
    // Changing a bound leaves the stored value alone until the next setValue().
    float minValue = 0, maxValue = 1;
    bool wholeNumbers = false;
    float value() const { return value_; }
    void setValue(float v, bool notify = true);
    Event<float> onValueChanged;
    bool press(Vec2 p) override;
    void drag(Vec2 p) override;
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "Slider"; }
    std::string valueText() const override;

private:
    float value_ = 0;
};

}  // namespace qv
