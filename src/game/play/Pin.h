#pragma once
#include "engine/Component.h"
#include "game/play/LevelPart.h"

namespace qv {

class Block;
class Image;

// The pin button under a board position: pins a typed digit so that it stays when the board is
// cleared, and in a timed checkpoint level confirms it as a checkpoint. Its look follows the board.
class Pin : public LevelPart {
public:
    using LevelPart::LevelPart;
    Ref<Block> b;         // the block it belongs to (found in its parents when not set)
    bool pinned = false;  // whether the pin is shown turned
    Ref<Image> icon, background;

    // The pin button was pressed.
    void StartPin();
    const char* kindName() const override { return "Pin"; }

protected:
    void start() override;
    void update() override;

private:
    void showTurned(bool on);
};

}  // namespace qv
