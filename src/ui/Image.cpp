/*
 * Turns one Image into at most one draw command, chosen by its shape, with its colours faded by
 * the alpha passed in.
 */
#include "ui/Image.h"

namespace qv {

void Image::draw(DrawList& dl, const Rect& r, float alpha) const {
    switch (shape) {
        case Shape::Icon: {
            auto& c = dl.add(DrawCmd::Icon, r);
            c.name = icon;
            c.color = color.withAlpha(color.a / 255.0f * alpha);
            break;
        }
        case Shape::Picture: {
            auto& c = dl.add(DrawCmd::Picture, r);
            c.name = picture;
            c.color = color.withAlpha(color.a / 255.0f * alpha);
            break;
        }
        case Shape::Solid:
        case Shape::Rounded: {
            // A clear fill still draws when it has a border.
            if (color.a == 0 && borderWidth <= 0) return;
            auto& c = dl.add(DrawCmd::Rect, r);
            c.color = color.withAlpha(color.a / 255.0f * alpha);
            // Zero alpha means no gradient, so color2 keeps its default.
            if (gradientBottom.a) c.color2 = gradientBottom.withAlpha(gradientBottom.a / 255.0f * alpha);
            // Radius and border width follow the element's world scale: radius 28 at scale 0.5
            // draws as 14.
            const float k = gameObject()->rect.worldScale();
            c.radius = shape == Shape::Rounded ? radius * k : 0;
            c.borderColor = borderColor.withAlpha(borderColor.a / 255.0f * alpha);
            c.borderWidth = borderWidth * k;
            break;
        }
    }
}

}  // namespace qv
