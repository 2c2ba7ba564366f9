#pragma once

namespace qv {

struct Vec2 {
    float x = 0, y = 0;
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    bool operator==(const Vec2&) const = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    Vec2 center() const { return {x + w / 2, y + h / 2}; }
    bool operator==(const Rect&) const = default;
};

// Where an element sits inside its parent, on a canvas whose y grows downwards. Anchors are fractions of the
// parent's box (0,0 top-left, 1,1 bottom-right); offsets are canvas units added to the anchored corners.
struct RectTransform {
    // A new element fills its parent.
    Vec2 anchorMin{0, 0}, anchorMax{1, 1};
    Vec2 offsetMin{0, 0}, offsetMax{0, 0};
    Vec2 pivot{0.5f, 0.5f};      // centre of scaling
    Vec2 localScale{1, 1};
    Vec2 anchoredShift{0, 0};    // extra shift, e.g. from slide animations and scrolling
    Rect world;                  // computed by the layout pass: where it is on the canvas
    Rect local;                  // the same box before the scaling of this element and its ancestors
    Vec2 xfOrigin{0, 0}, xfScale{1, 1};  // local -> world: world = xfOrigin + local * xfScale
    float worldScale() const { return xfScale.y; }

    // A box of w x h at x, y from the parent's top-left corner.
    void setBox(float x, float y, float w, float h) {
        anchorMin = anchorMax = {0, 0};
        offsetMin = {x, y};
        offsetMax = {x + w, y + h};
    }
    // Fill the parent, inset by the given margins.
    void stretch(float left = 0, float top = 0, float right = 0, float bottom = 0) {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        offsetMin = {left, top};
        offsetMax = {-right, -bottom};
    }
    // A box of w x h centred on the anchor point (ax, ay) of the parent, shifted by dx, dy.
    void anchorAt(float ax, float ay, float w, float h, float dx = 0, float dy = 0) {
        anchorMin = anchorMax = {ax, ay};
        offsetMin = {dx - w / 2, dy - h / 2};
        offsetMax = {dx + w / 2, dy + h / 2};
    }
    float width() const { return world.w; }
    float height() const { return world.h; }
    Rect resolve(const Rect& parent) const;
    // The box inside `parent` ignoring localScale.
    Rect resolveUnscaled(const Rect& parent) const;
};

}  // namespace qv
