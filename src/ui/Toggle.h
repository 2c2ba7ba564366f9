/*
 * Declares a switch whose state changes only through setIsOn(), which a press also uses.
 */
#pragma once
#include "ui/Selectable.h"

namespace qv {

// An on/off switch.
class Toggle : public Selectable {
public:
    bool isOn() const { return on_; }
    // Setting the current state again does nothing; notify = false changes it silently.
    void setIsOn(bool v, bool notify = true);
    Event<bool> onValueChanged;
    Color onColor = palette::accent;
    bool press(Vec2) override;
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "Toggle"; }
    std::string valueText() const override { return on_ ? "true" : "false"; }

private:
    bool on_ = false;
};

}  // namespace qv
