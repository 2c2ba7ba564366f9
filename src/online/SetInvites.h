#pragma once
#include "engine/Component.h"

namespace qv {

// Keeps the pending-invitation count fresh on a menu: asks at once and every 3 seconds while it
// exists, when a user is signed in.
class SetInvites : public Component {
public:
    static constexpr double kPeriod = 3;
    const char* kindName() const override { return "SetInvites"; }

protected:
    void start() override;

private:
    Task poll();
};

}  // namespace qv
