#pragma once
#include "engine/Single.h"

namespace qv {

// The save request that follows every change of coins, abilities, medals or completed levels. The
// game-service connection implements it and registers itself while it exists (it writes the device
// file and the cloud copy); with nothing registered a request does nothing.
class SaveRequest : public Single<SaveRequest> {
public:
    virtual ~SaveRequest() = default;
    virtual void requestSave() = 0;

    static void SaveData() {
        if (SaveRequest* r = instance()) r->requestSave();
    }
};

}  // namespace qv
