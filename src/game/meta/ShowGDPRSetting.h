#pragma once
#include "engine/Component.h"

namespace qv {

// The consent entry of the settings screen; hidden for players outside the consent rules.
class ShowGDPRSetting : public Component {
public:
    void showConsentDialog();
    const char* kindName() const override { return "ShowGDPRSetting"; }

protected:
    void start() override;
};

}  // namespace qv
