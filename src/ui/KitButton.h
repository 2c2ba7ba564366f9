#pragma once
#include "ui/Selectable.h"

namespace qv {

// The UI kit's animated button: a button with an idle pulse loop that can be stopped and restarted.
class KitButton : public Button {
public:
    bool idleLoop = false;  // whether the loop runs when the button is enabled
    void startIdle();
    void stopIdle();
    bool idleRunning() const { return idle_; }
    // The kit's enabled flag: a disabled kit button takes no touches and has no idle loop.
    void setKitEnabled(bool on);
    const char* kindName() const override { return "KitButton"; }

protected:
    void onEnable() override;
    void start() override;
    void update() override;

private:
    bool idle_ = false;
    float phase_ = 0;
};

}  // namespace qv
