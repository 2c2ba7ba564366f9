#include "frontend/sdl/IconShapes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>

namespace qv::icons {

namespace {

constexpr float kPi = 3.14159265f;

struct P {
    float x, y;
};
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator*(P a, float s) { return {a.x * s, a.y * s}; }
float dot(P a, P b) { return a.x * b.x + a.y * b.y; }
float len(P a) { return std::sqrt(dot(a, a)); }
P rot(P a, float r) { return {a.x * std::cos(r) - a.y * std::sin(r), a.x * std::sin(r) + a.y * std::cos(r)}; }

// Signed distances (negative inside), in units of the icon's side.
constexpr P C{0.5f, 0.5f};
float U(float a, float b) { return std::min(a, b); }
float U(std::initializer_list<float> l) { return std::min(l); }
float Sub(float a, float b) { return std::max(a, -b); }
float I(float a, float b) { return std::max(a, b); }
float outline(float d, float t) { return std::fabs(d) - t / 2; }

float circle(P p, P c, float r) { return len(p - c) - r; }
float ring(P p, P c, float r, float t) { return outline(circle(p, c, r), t); }
float seg(P p, P a, P b, float r) {
    const P pa = p - a, ba = b - a;
    const float h = std::clamp(dot(pa, ba) / std::max(dot(ba, ba), 1e-9f), 0.0f, 1.0f);
    return len(pa - ba * h) - r;
}
float polyline(P p, std::initializer_list<P> pts, float r) {
    float d = 1e9f;
    for (auto it = pts.begin(); it + 1 != pts.end(); ++it) d = std::min(d, seg(p, *it, *(it + 1), r));
    return d;
}
// A box given by its corners, with rounded corners of radius r.
float box(P p, float x0, float y0, float x1, float y1, float r = 0) {
    const P c{(x0 + x1) / 2, (y0 + y1) / 2};
    const float qx = std::fabs(p.x - c.x) - (x1 - x0) / 2 + r, qy = std::fabs(p.y - c.y) - (y1 - y0) / 2 + r;
    return len({std::max(qx, 0.0f), std::max(qy, 0.0f)}) + std::min(std::max(qx, qy), 0.0f) - r;
}
float polygon(P p, const std::vector<P>& v) {
    float d = dot(p - v[0], p - v[0]), s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const P e = v[j] - v[i], w = p - v[i];
        const P b = w - e * std::clamp(dot(w, e) / dot(e, e), 0.0f, 1.0f);
        d = std::min(d, dot(b, b));
        const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}
float poly(P p, std::initializer_list<P> v) { return polygon(p, std::vector<P>(v)); }
// A stroke along the circle from angle a0 to a1 (radians, clockwise on screen), with round ends.
float arc(P p, P c, float r, float a0, float a1, float t) {
    const P d = p - c;
    float rel = std::atan2(d.y, d.x) - a0;
    rel = std::fmod(std::fmod(rel, 2 * kPi) + 2 * kPi, 2 * kPi);
    if (rel <= a1 - a0) return std::fabs(len(d) - r) - t / 2;
    const P e0 = c + P{std::cos(a0), std::sin(a0)} * r, e1 = c + P{std::cos(a1), std::sin(a1)} * r;
    return std::min(len(p - e0), len(p - e1)) - t / 2;
}
// An arrow head (filled triangle) at `tip` pointing along `dir`.
float arrowHead(P p, P tip, P dir, float size) {
    const float l = len(dir);
    const P f = dir * (1 / l), n{-f.y, f.x};
    const P back = tip - f * size;
    return polygon(p, {tip, back + n * (size * 0.7f), back - n * (size * 0.7f)});
}
std::vector<P> starPoints(P c, float outer, float inner, int points) {
    std::vector<P> v;
    for (int i = 0; i < points * 2; ++i) {
        const float a = -kPi / 2 + static_cast<float>(i) * kPi / static_cast<float>(points);
        const float r = i % 2 ? inner : outer;
        v.push_back({c.x + std::cos(a) * r, c.y + std::sin(a) * r});
    }
    return v;
}

float speakerBody(P p) { return U(box(p, 0.1f, 0.36f, 0.3f, 0.64f, 0.03f), poly(p, {{0.26f, 0.36f}, {0.5f, 0.15f}, {0.5f, 0.85f}, {0.26f, 0.64f}})); }

using Shape = std::function<float(P)>;
const std::map<std::string, Shape>& shapes() {
    static const std::map<std::string, Shape> m = {
        {"lock", [](P p) {
             const float body = box(p, 0.18f, 0.44f, 0.82f, 0.9f, 0.08f);
             const float shackle = U({arc(p, {0.5f, 0.4f}, 0.2f, kPi, 2 * kPi, 0.09f), seg(p, {0.3f, 0.4f}, {0.3f, 0.5f}, 0.045f),
                                      seg(p, {0.7f, 0.4f}, {0.7f, 0.5f}, 0.045f)});
             const float hole = U(circle(p, {0.5f, 0.62f}, 0.065f), box(p, 0.47f, 0.62f, 0.53f, 0.77f, 0.02f));
             return Sub(U(body, shackle), hole);
         }},
        {"star", [](P p) {
             static const auto v = starPoints({0.5f, 0.54f}, 0.44f, 0.2f, 5);
             return polygon(p, v) - 0.025f;
         }},
        {"coin", [](P p) {
             return Sub(Sub(circle(p, C, 0.44f), ring(p, C, 0.32f, 0.05f)), seg(p, {0.5f, 0.37f}, {0.5f, 0.63f}, 0.05f));
         }},
        {"medal", [](P p) {
             const P dc{0.5f, 0.66f};
             const float ribbons = U(poly(p, {{0.24f, 0.06f}, {0.42f, 0.06f}, {0.6f, 0.44f}, {0.42f, 0.44f}}),
                                     poly(p, {{0.76f, 0.06f}, {0.58f, 0.06f}, {0.4f, 0.44f}, {0.58f, 0.44f}}));
             return U(Sub(ribbons, circle(p, dc, 0.32f)), Sub(circle(p, dc, 0.27f), ring(p, dc, 0.18f, 0.045f)));
         }},
        {"clock", [](P p) {
             return U({ring(p, C, 0.38f, 0.08f), seg(p, C, {0.5f, 0.27f}, 0.045f), seg(p, C, {0.67f, 0.5f}, 0.045f)});
         }},
        {"snowflake", [](P p) {
             float d = 1e9f;
             for (int k = 0; k < 6; ++k) {
                 const P dir{std::cos(static_cast<float>(k) * kPi / 3 - kPi / 2), std::sin(static_cast<float>(k) * kPi / 3 - kPi / 2)};
                 d = U(d, seg(p, C, C + dir * 0.42f, 0.035f));
                 const P b = C + dir * 0.25f;
                 d = U({d, seg(p, b, b + rot(dir, 0.8f) * 0.14f, 0.03f), seg(p, b, b + rot(dir, -0.8f) * 0.14f, 0.03f)});
             }
             return d;
         }},
        {"eye", [](P p) {
             const float R = 0.4935f, k = 0.2235f;
             const float lens = I(circle(p, {0.5f, 0.5f + k}, R), circle(p, {0.5f, 0.5f - k}, R));
             return U(outline(lens, 0.07f), Sub(circle(p, C, 0.14f), circle(p, {0.45f, 0.45f}, 0.04f)));
         }},
        {"link", [](P p) {
             return U(outline(seg(p, {0.3f, 0.7f}, {0.45f, 0.55f}, 0.13f), 0.08f), outline(seg(p, {0.55f, 0.45f}, {0.7f, 0.3f}, 0.13f), 0.08f));
         }},
        {"pin", [](P p) {
             const float head = circle(p, {0.5f, 0.38f}, 0.28f);
             const float tail = poly(p, {{0.245f, 0.5f}, {0.755f, 0.5f}, {0.5f, 0.93f}});
             return Sub(U(head, tail), circle(p, {0.5f, 0.38f}, 0.11f));
         }},
        {"play", [](P p) { return poly(p, {{0.32f, 0.22f}, {0.32f, 0.78f}, {0.78f, 0.5f}}) - 0.04f; }},
        {"pause", [](P p) { return U(box(p, 0.24f, 0.2f, 0.42f, 0.8f, 0.04f), box(p, 0.58f, 0.2f, 0.76f, 0.8f, 0.04f)); }},
        {"back", [](P p) { return U(polyline(p, {{0.44f, 0.26f}, {0.2f, 0.5f}, {0.44f, 0.74f}}, 0.055f), seg(p, {0.2f, 0.5f}, {0.8f, 0.5f}, 0.055f)); }},
        {"next", [](P p) { return U(polyline(p, {{0.56f, 0.26f}, {0.8f, 0.5f}, {0.56f, 0.74f}}, 0.055f), seg(p, {0.2f, 0.5f}, {0.8f, 0.5f}, 0.055f)); }},
        {"gear", [](P p) {
             const P d = p - C;
             const float sector = 2 * kPi / 8;
             const float a = std::atan2(d.y, d.x), af = a - sector * std::round(a / sector);
             const P q = P{std::cos(af), std::sin(af)} * len(d);
             const float tooth = box(q, 0.28f, -0.075f, 0.46f, 0.075f, 0.025f);
             return Sub(U(circle(p, C, 0.32f), tooth), circle(p, C, 0.12f));
         }},
        {"cart", [](P p) {
             return U({polyline(p, {{0.06f, 0.2f}, {0.18f, 0.2f}, {0.3f, 0.66f}, {0.82f, 0.66f}}, 0.04f),
                       poly(p, {{0.2f, 0.3f}, {0.92f, 0.3f}, {0.82f, 0.56f}, {0.27f, 0.56f}}), circle(p, {0.36f, 0.81f}, 0.075f),
                       circle(p, {0.76f, 0.81f}, 0.075f)});
         }},
        {"trophy", [](P p) {
             const float bowl = U(box(p, 0.24f, 0.1f, 0.76f, 0.3f, 0.02f), I(circle(p, {0.5f, 0.3f}, 0.26f), 0.3f - p.y));
             const float handles = U(arc(p, {0.24f, 0.3f}, 0.12f, kPi / 2, 3 * kPi / 2, 0.06f), arc(p, {0.76f, 0.3f}, 0.12f, -kPi / 2, kPi / 2, 0.06f));
             return U({bowl, handles, box(p, 0.45f, 0.5f, 0.55f, 0.76f), box(p, 0.28f, 0.74f, 0.72f, 0.87f, 0.03f)});
         }},
        {"speaker", [](P p) {
             return U({speakerBody(p), arc(p, {0.5f, 0.5f}, 0.17f, -kPi / 4, kPi / 4, 0.065f), arc(p, {0.5f, 0.5f}, 0.32f, -kPi / 4, kPi / 4, 0.065f)});
         }},
        {"mute", [](P p) {
             return U({speakerBody(p), seg(p, {0.62f, 0.38f}, {0.86f, 0.62f}, 0.05f), seg(p, {0.86f, 0.38f}, {0.62f, 0.62f}, 0.05f)});
         }},
        {"heart", [](P p) {
             return U({circle(p, {0.32f, 0.38f}, 0.2f), circle(p, {0.68f, 0.38f}, 0.2f),
                       poly(p, {{0.173f, 0.516f}, {0.5f, 0.87f}, {0.827f, 0.516f}, {0.5f, 0.36f}})});
         }},
        {"check", [](P p) { return polyline(p, {{0.18f, 0.52f}, {0.4f, 0.74f}, {0.84f, 0.28f}}, 0.07f); }},
        {"cross", [](P p) { return U(seg(p, {0.24f, 0.24f}, {0.76f, 0.76f}, 0.07f), seg(p, {0.76f, 0.24f}, {0.24f, 0.76f}, 0.07f)); }},
        {"menu", [](P p) {
             return U({seg(p, {0.18f, 0.28f}, {0.82f, 0.28f}, 0.055f), seg(p, {0.18f, 0.5f}, {0.82f, 0.5f}, 0.055f),
                       seg(p, {0.18f, 0.72f}, {0.82f, 0.72f}, 0.055f)});
         }},
        {"up", [](P p) { return polyline(p, {{0.2f, 0.66f}, {0.5f, 0.36f}, {0.8f, 0.66f}}, 0.07f); }},
        {"down", [](P p) { return polyline(p, {{0.2f, 0.36f}, {0.5f, 0.66f}, {0.8f, 0.36f}}, 0.07f); }},
        {"left", [](P p) { return polyline(p, {{0.64f, 0.2f}, {0.34f, 0.5f}, {0.64f, 0.8f}}, 0.07f); }},
        {"right", [](P p) { return polyline(p, {{0.36f, 0.2f}, {0.66f, 0.5f}, {0.36f, 0.8f}}, 0.07f); }},
        {"search", [](P p) { return U(ring(p, {0.42f, 0.42f}, 0.24f, 0.08f), seg(p, {0.6f, 0.6f}, {0.84f, 0.84f}, 0.065f)); }},
        {"hourglass", [](P p) {
             return U({box(p, 0.2f, 0.07f, 0.8f, 0.16f, 0.03f), box(p, 0.2f, 0.84f, 0.8f, 0.93f, 0.03f),
                       poly(p, {{0.27f, 0.16f}, {0.73f, 0.16f}, {0.5f, 0.5f}}) - 0.02f, poly(p, {{0.5f, 0.5f}, {0.73f, 0.84f}, {0.27f, 0.84f}}) - 0.02f});
         }},
        {"flag", [](P p) {
             return U(seg(p, {0.22f, 0.08f}, {0.22f, 0.92f}, 0.045f),
                      poly(p, {{0.24f, 0.1f}, {0.84f, 0.1f}, {0.7f, 0.3f}, {0.84f, 0.5f}, {0.24f, 0.5f}}));
         }},
        {"finish", [](P p) {
             const float x0 = 0.26f, y0 = 0.12f, cw = 0.145f, ch = 0.2f;
             float cells = 1e9f;
             for (int j = 0; j < 2; ++j)
                 for (int i = 0; i < 4; ++i)
                     if ((i + j) % 2 == 0) cells = U(cells, box(p, x0 + cw * static_cast<float>(i), y0 + ch * static_cast<float>(j),
                                                                x0 + cw * static_cast<float>(i + 1), y0 + ch * static_cast<float>(j + 1)));
             return U({seg(p, {0.2f, 0.08f}, {0.2f, 0.92f}, 0.045f), outline(box(p, x0, y0, x0 + 4 * cw, y0 + 2 * ch), 0.04f), cells});
         }},
        {"home", [](P p) {
             const float house = U(poly(p, {{0.06f, 0.5f}, {0.5f, 0.1f}, {0.94f, 0.5f}}), box(p, 0.2f, 0.42f, 0.8f, 0.9f, 0.02f));
             return Sub(house, box(p, 0.41f, 0.62f, 0.59f, 0.95f, 0.03f));
         }},
        {"restart", [](P p) {
             const float a0 = -kPi / 2 + 0.45f, a1 = 3 * kPi / 2 - 0.55f, r = 0.3f;
             const P tip = C + P{std::cos(a1 + 0.35f), std::sin(a1 + 0.35f)} * r;
             const P tangent{-std::sin(a1 + 0.2f), std::cos(a1 + 0.2f)};
             return U(arc(p, C, r, a0, a1, 0.08f), arrowHead(p, tip, tangent, 0.2f));
         }},
        {"plus", [](P p) { return U(seg(p, {0.2f, 0.5f}, {0.8f, 0.5f}, 0.065f), seg(p, {0.5f, 0.2f}, {0.5f, 0.8f}, 0.065f)); }},
        {"minus", [](P p) { return seg(p, {0.2f, 0.5f}, {0.8f, 0.5f}, 0.065f); }},
        {"backspace", [](P p) {
             const float shape = outline(poly(p, {{0.05f, 0.5f}, {0.3f, 0.2f}, {0.93f, 0.2f}, {0.93f, 0.8f}, {0.3f, 0.8f}}) + 0.02f, 0.065f);
             return U({shape, seg(p, {0.48f, 0.38f}, {0.72f, 0.62f}, 0.04f), seg(p, {0.72f, 0.38f}, {0.48f, 0.62f}, 0.04f)});
         }},
        {"help", [](P p) {
             return U({arc(p, {0.5f, 0.33f}, 0.17f, kPi, 2.5f * kPi, 0.1f), seg(p, {0.5f, 0.5f}, {0.5f, 0.62f}, 0.05f), circle(p, {0.5f, 0.81f}, 0.065f)});
         }},
        {"info", [](P p) { return U(circle(p, {0.5f, 0.22f}, 0.07f), seg(p, {0.5f, 0.42f}, {0.5f, 0.82f}, 0.065f)); }},
        {"user", [](P p) { return U(circle(p, {0.5f, 0.31f}, 0.18f), I(circle(p, {0.5f, 0.98f}, 0.4f), p.y - 0.9f)); }},
        {"mail", [](P p) {
             return U(outline(box(p, 0.1f, 0.2f, 0.9f, 0.8f, 0.06f), 0.07f), polyline(p, {{0.14f, 0.27f}, {0.5f, 0.55f}, {0.86f, 0.27f}}, 0.035f));
         }},
        {"robot", [](P p) {
             const float head = box(p, 0.18f, 0.3f, 0.82f, 0.82f, 0.12f);
             const float face = U({circle(p, {0.37f, 0.52f}, 0.075f), circle(p, {0.63f, 0.52f}, 0.075f), box(p, 0.36f, 0.66f, 0.64f, 0.72f, 0.02f)});
             return U({Sub(head, face), seg(p, {0.5f, 0.3f}, {0.5f, 0.16f}, 0.03f), circle(p, {0.5f, 0.12f}, 0.055f),
                       box(p, 0.1f, 0.46f, 0.2f, 0.66f, 0.03f), box(p, 0.8f, 0.46f, 0.9f, 0.66f, 0.03f)});
         }},
        {"bolt", [](P p) {
             return poly(p, {{0.58f, 0.05f}, {0.2f, 0.56f}, {0.46f, 0.56f}, {0.38f, 0.95f}, {0.8f, 0.4f}, {0.54f, 0.4f}, {0.66f, 0.05f}});
         }},
        {"calendar", [](P p) {
             // A page with its binding rings and a grid of days.
             const float page = Sub(box(p, 0.1f, 0.18f, 0.9f, 0.9f, 0.08f), box(p, 0.17f, 0.38f, 0.83f, 0.83f, 0.03f));
             float days = 1e9f;
             for (int r = 0; r < 2; ++r)
                 for (int c = 0; c < 3; ++c)
                     days = U(days, box(p, 0.24f + 0.19f * static_cast<float>(c), 0.46f + 0.18f * static_cast<float>(r),
                                       0.37f + 0.19f * static_cast<float>(c), 0.57f + 0.18f * static_cast<float>(r), 0.02f));
             return U({page, days, seg(p, {0.32f, 0.08f}, {0.32f, 0.26f}, 0.05f), seg(p, {0.68f, 0.08f}, {0.68f, 0.26f}, 0.05f)});
         }},
        {"notes", [](P p) {
             // A sheet with lines and a pencil across its corner.
             const float sheet = Sub(box(p, 0.12f, 0.08f, 0.72f, 0.92f, 0.07f), box(p, 0.19f, 0.15f, 0.65f, 0.85f, 0.03f));
             const float lines = U({seg(p, {0.27f, 0.32f}, {0.57f, 0.32f}, 0.03f), seg(p, {0.27f, 0.48f}, {0.5f, 0.48f}, 0.03f),
                                    seg(p, {0.27f, 0.64f}, {0.42f, 0.64f}, 0.03f)});
             const float pencil = U(seg(p, {0.9f, 0.34f}, {0.56f, 0.8f}, 0.065f),
                                    poly(p, {{0.51f, 0.77f}, {0.6f, 0.84f}, {0.47f, 0.92f}}));
             return U({sheet, lines, pencil});
         }},
        {"chart", [](P p) {
             return U({box(p, 0.1f, 0.5f, 0.34f, 0.88f, 0.03f), box(p, 0.38f, 0.2f, 0.62f, 0.88f, 0.03f), box(p, 0.66f, 0.36f, 0.9f, 0.88f, 0.03f)});
         }},
        {"chat", [](P p) { return U(box(p, 0.08f, 0.14f, 0.92f, 0.7f, 0.12f), poly(p, {{0.24f, 0.62f}, {0.46f, 0.66f}, {0.2f, 0.88f}})); }},
        {"dot", [](P p) { return circle(p, C, 0.4f); }},
        {"half", [](P p) { return U(ring(p, C, 0.37f, 0.07f), I(circle(p, C, 0.37f), p.x - 0.5f)); }},
        {"video", [](P p) { return Sub(box(p, 0.08f, 0.2f, 0.92f, 0.8f, 0.1f), poly(p, {{0.42f, 0.35f}, {0.42f, 0.65f}, {0.66f, 0.5f}})); }},
        {"gift", [](P p) {
             const float parcel = U(box(p, 0.12f, 0.34f, 0.88f, 0.5f, 0.03f), box(p, 0.18f, 0.54f, 0.82f, 0.9f, 0.03f));
             return U({Sub(parcel, box(p, 0.46f, 0.3f, 0.54f, 0.95f)), ring(p, {0.38f, 0.24f}, 0.09f, 0.05f), ring(p, {0.62f, 0.24f}, 0.09f, 0.05f)});
         }},
        {"globe", [](P p) {
             // The meridian is an ellipse; its field divided by the gradient length stays a good distance.
             const float sx = 2.2f, ex = (p.x - 0.5f) * sx, ey = p.y - 0.5f, h = std::max(std::hypot(ex, ey), 1e-6f);
             const float f = h - 0.4f, g = std::max(std::hypot(ex * sx, ey) / h, 1e-3f);
             return U({ring(p, C, 0.4f, 0.06f), std::fabs(f / g) - 0.03f, seg(p, {0.1f, 0.5f}, {0.9f, 0.5f}, 0.03f),
                       seg(p, {0.5f, 0.1f}, {0.5f, 0.9f}, 0.03f)});
         }},
        {"music", [](P p) {
             return U({circle(p, {0.34f, 0.74f}, 0.13f), seg(p, {0.45f, 0.74f}, {0.45f, 0.14f}, 0.04f),
                       poly(p, {{0.45f, 0.1f}, {0.8f, 0.22f}, {0.8f, 0.38f}, {0.45f, 0.28f}})});
         }},
        {"bulb", [](P p) {
             return U({circle(p, {0.5f, 0.38f}, 0.27f), box(p, 0.37f, 0.56f, 0.63f, 0.76f, 0.04f), box(p, 0.41f, 0.8f, 0.59f, 0.9f, 0.04f)});
         }},
        {"crown", [](P p) {
             return U(poly(p, {{0.1f, 0.28f}, {0.32f, 0.5f}, {0.5f, 0.2f}, {0.68f, 0.5f}, {0.9f, 0.28f}, {0.82f, 0.74f}, {0.18f, 0.74f}}),
                      box(p, 0.18f, 0.78f, 0.82f, 0.86f, 0.02f));
         }},
    };
    return m;
}

const std::map<std::string, std::string>& aliases() {
    static const std::map<std::string, std::string> m = {
        {"close", "cross"},     {"x", "cross"},          {"settings", "gear"},    {"shop", "cart"},        {"store", "cart"},
        {"coins", "coin"},      {"sound", "speaker"},    {"volume", "speaker"},   {"speaker_off", "mute"}, {"freeze", "snowflake"},
        {"ice", "snowflake"},   {"time", "hourglass"},   {"timer", "clock"},      {"leaderboard", "chart"}, {"leaderboards", "chart"},
        {"achievements", "trophy"}, {"support", "mail"}, {"profile", "user"},     {"avatar", "user"},      {"ok", "check"},
        {"correct", "dot"},     {"misplaced", "half"},   {"forward", "next"},     {"reveal", "eye"},       {"hint", "bulb"},
        {"online", "globe"},    {"medals", "medal"},     {"stars", "star"},       {"rate", "heart"},       {"lives", "heart"},
        {"steps", "check"},     {"tries", "check"},      {"robot-super", "bolt"}, {"robot-frozen", "snowflake"},
        {"daily", "calendar"},  {"stats", "chart"},
    };
    return m;
}

}  // namespace

const std::vector<std::string>& names() {
    static const std::vector<std::string> v = [] {
        std::vector<std::string> n;
        for (auto& [k, f] : shapes()) n.push_back(k);
        return n;
    }();
    return v;
}

std::string resolve(const std::string& name) {
    if (shapes().count(name)) return name;
    auto it = aliases().find(name);
    return it == aliases().end() ? std::string() : it->second;
}

bool rasterize(const std::string& name, int size, std::vector<uint8_t>& mask) {
    const std::string n = resolve(name);
    if (n.empty() || size <= 0 || size > 4096) return false;
    const Shape& f = shapes().at(n);
    mask.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
    const float s = static_cast<float>(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = f({(static_cast<float>(x) + 0.5f) / s, (static_cast<float>(y) + 0.5f) / s}) * s;
            const float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
            mask[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] = static_cast<uint8_t>(cov * 255 + 0.5f);
        }
    return true;
}

}  // namespace qv::icons
