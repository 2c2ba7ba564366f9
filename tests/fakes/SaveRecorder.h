#pragma once
#include <functional>
#include <utility>

#include "game/profile/SaveRequest.h"

namespace qv::test {

// Stands in for the game-service connection's save while it exists: each request runs `onSave`.
struct SaveRecorder : SaveRequest {
    std::function<void()> onSave;
    explicit SaveRecorder(std::function<void()> fn) : onSave(std::move(fn)) { setInstance(this); }
    ~SaveRecorder() override {
        if (instance() == this) setInstance(nullptr);
    }
    void requestSave() override {
        if (onSave) onSave();
    }
};

}  // namespace qv::test
