#pragma once
#include <string>

#include "engine/Component.h"

namespace qv {

// The inbox button's caption: "Invites Inbox", with the number of pending invitations in brackets
// when there are any. It sits on the caption's own object. A join that fails from this button shows
// the waiting card's error popup.
class InvitesInboxCount : public Component {
public:
    static std::string caption(int invitationsCount);
    void openInbox();
    const char* kindName() const override { return "InvitesInboxCount"; }

protected:
    void update() override;
};

}  // namespace qv
