#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The invitation buttons of the menus and the count of pending invitations they show.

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
