#pragma once
#include <string>

#include "engine/GameObject.h"

namespace qv::menu {

// Pieces the menu screens share, so they look like one game.

// The QORVEX logo: the letters in rounded digit blocks, alternating accent and raised, in a box of
// 960 x 170 at (x, y). Letter blocks are named "LQ" … "LX".
GameObject* logo(GameObject* parent, float x, float y, float letterSize = 120);
// A menu screen's top bar: back button "Back" (one screen back), the title "Title".
GameObject* topBar(GameObject* root, const std::string& title);
// The player's coins ("Coins"), medals ("Medals") and score ("Score") as three chips in a row of
// 1000 x 110 at y, each with its icon and a live count ("Coins/Value" …).
GameObject* wallet(GameObject* parent, float y);
// A section heading on a card or a screen, left aligned.
void heading(GameObject* parent, const std::string& name, const std::string& text, float x, float y, float w,
             float size = 52);

}  // namespace qv::menu
