#pragma once
#include "engine/Component.h"

namespace qv {

// Shows a banner while its element is active (type Normal); hides it when the element goes.
class AdContainer : public Component {
public:
    enum class AdType { Normal = 0, FixedLocation = 1 };
    enum class AdPosition { Bottom = 0, Top = 1 };
    AdType type = AdType::Normal;
    AdPosition position = AdPosition::Bottom;
    bool adVisible = false;
    const char* kindName() const override { return "AdContainer"; }

protected:
    void onEnable() override;
    void start() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void showBanner();
    void hideBanner();
    bool started_ = false;
};

}  // namespace qv
