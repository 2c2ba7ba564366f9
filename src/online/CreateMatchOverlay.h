#pragma once
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Ref.h"

namespace qv {

class Text;

// The multiplayer menu's waiting card while a room is made: its status line, a cancel button, the back
// key to give up, and the error popup when the room could not be made. It sits on the overlay's own
// object, which is hidden until a search starts; the back navigation is off while it shows.
class CreateMatchOverlay : public Component {
public:
    static constexpr const char* kCreating = "Creating Room...";
    static constexpr const char* kWaiting = "WAITING FOR PLAYERS TO JOIN...";
    static constexpr const char* kFound = "PLAYER FOUND!";
    static constexpr const char* kLeaving = "Leaving Room...";
    static constexpr const char* kFailedMessage =
        "Failed to create room,if the problem persist try to restart the device,or contact us via support.";

    Ref<Text> status;
    bool visible = false;

    // Shows the card and tells the manager the waiting room is on screen.
    void showOverlay();
    // Set-up progress: the card comes up (if it is not already) and says it waits for a peer.
    void roomConnected();
    void roomJoined();
    // The cancel button.
    void cancelMatch();

    const char* kindName() const override { return "CreatnMatchOverlay"; }

protected:
    void onEnable() override;
    void start() override;
    void update() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void hide();
    // The manager empties its lists when a room is left, so the card subscribes again each time it
    // shows; the old subscriptions go first so that none runs twice.
    void listen();
    Event<>::Id connectedId_ = 0, joinedId_ = 0;
};

}  // namespace qv
