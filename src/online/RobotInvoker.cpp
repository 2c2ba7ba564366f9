#include "online/RobotInvoker.h"

#include "engine/Time.h"
#include "online/MultiPlayerManager.h"

namespace qv {

void RobotInvoker::update() {
    MultiPlayerManager* m = MultiPlayerManager::instance.get();
    if (!m) return;
    if (m->leavingRoom || m->failedToCreateRoom) {
        timer = 30;
        startTimer = false;
        return;
    }
    if (!startTimer) return;
    if (m->isConnected_) {
        startTimer = false;
        return;
    }
    if (timer <= 0) {
        startTimer = false;
        m->isRobot_ = true;
        // Listen before asking: a client without a room may report the room left at once.
        if (roomLeftId_) m->_RoomLeftCallback.remove(roomLeftId_);
        roomLeftId_ = m->_RoomLeftCallback.add(this, [this] { startRobotMatch(); });
        m->leaveRoom();
    }
    timer -= Time::deltaTime();
}

void RobotInvoker::startRobotMatch() {
    MultiPlayerManager* m = MultiPlayerManager::instance.get();
    if (!m) return;
    m->_RoomLeftCallback.remove(roomLeftId_);
    roomLeftId_ = 0;
    m->enterPVPLevel();
}

}  // namespace qv
