#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/GameObject.h"

namespace qv {

// The network service's small choosing screens: the friend-selection screen ("FriendPicker": signed-in
// players) and the invitation inbox ("InvitationInbox"). A card with one button per entry ("Entry1",
// "Entry2", ...), a "Note" when the list is empty, and "CancelPick". Exactly one of `picked` (with the
// entry's index) and `cancelled` runs, once, after which the screen closes.
class PickListView {
public:
    static constexpr float kW = 940, kH = 1500, kRowH = 130;

    static GameObject* show(const std::string& name, const std::string& title, const std::vector<std::string>& entries,
                            const std::string& emptyNote, std::function<void(size_t)> picked,
                            std::function<void()> cancelled);
};

}  // namespace qv
