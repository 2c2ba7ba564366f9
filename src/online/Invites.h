#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The invitation button with its counter: the pending invitations in `countText`. Opening the inbox
// from here marks the request as entered, so a join that fails leaves the room without a popup.
class Invites : public Component {
public:
    Ref<Text> countText;
    // Shown only while there is something to count (optional).
    Ref<GameObject> badge;
    void openInbox();
    const char* kindName() const override { return "Invites"; }

protected:
    void update() override;
};

}  // namespace qv
