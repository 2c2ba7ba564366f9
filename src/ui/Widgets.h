#pragma once
#include <string>

#include "engine/GameObject.h"
#include "ui/Image.h"
#include "ui/KitButton.h"
#include "ui/Text.h"

namespace qv::widgets {

// Small builders for the house style, so screens read as a list of what they show.
GameObject* panel(GameObject* parent, const std::string& name, Color color = palette::panel, float radius = 28);
// A label filling `parent` unless its rect is set afterwards.
Text* label(GameObject* parent, const std::string& name, const std::string& text, float size = 44, bool bold = false,
            Color color = palette::text);
// A rounded button with a centred caption. `primary` paints it in the accent colour.
KitButton* button(GameObject* parent, const std::string& name, const std::string& caption, bool primary = false,
                  float fontSize = 56);
// A round button holding an icon drawn in code.
KitButton* iconButton(GameObject* parent, const std::string& name, const std::string& icon, Color tint = palette::text);
Image* icon(GameObject* parent, const std::string& name, const std::string& icon, Color tint = palette::text);
// The row of buttons along the bottom of a popup card, laid out left to right.
GameObject* cardButtonRow(GameObject* card);
// A full-canvas root with the background gradient.
GameObject* screenRoot(const std::string& name);

}  // namespace qv::widgets
