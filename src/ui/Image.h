#pragma once
#include <string>

#include "ui/UiElement.h"

namespace qv {

// A solid or rounded panel, a vertical gradient, an icon drawn in code, or a picture by key.
class Image : public UiElement {
public:
    enum class Shape { Solid, Rounded, Icon, Picture };
    Shape shape = Shape::Rounded;
    Color color = palette::panel;
    Color gradientBottom{0, 0, 0, 0};
    float radius = 28;
    Color borderColor{0, 0, 0, 0};
    float borderWidth = 0;
    std::string icon;     // for Shape::Icon
    std::string picture;  // for Shape::Picture

    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "Image"; }
};

}  // namespace qv
