#pragma once
#include <functional>

namespace qv {

// The save request that follows every change of coins, abilities, medals or completed levels. The
// game-service connection installs the real handler; until then a request does nothing.
class SaveRequest {
public:
    static inline std::function<void()> handler;
    static void SaveData() {
        if (handler) handler();
    }
};

}  // namespace qv
