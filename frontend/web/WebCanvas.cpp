#include "frontend/web/WebCanvas.h"

#include <algorithm>
#include <cmath>

#include "frontend/sdl/IconShapes.h"
#include "ui/PictureStore.h"
#include "ui/UiSystem.h"

// The page's side (library_qorvex.js). Colours travel as 0xRRGGBBAA.
extern "C" {
// size: width, height, the safe area's insets (left, top, right, bottom) and the smallest text, in pixels.
void qvw_begin(int* size);
void qvw_end();
void qvw_bars(uint32_t color, float x, float y, float w, float h);
void qvw_rect(float x, float y, float w, float h, float radius, uint32_t top, uint32_t bottom, uint32_t border, float borderWidth);
void qvw_clip_push(float x, float y, float w, float h);
void qvw_clip_pop();
float qvw_measure(const char* text, int px, int bold);
void qvw_text(const char* text, float x, float y, int px, int bold, uint32_t color);
int qvw_icon(const char* key, float x, float y, float size);
void qvw_icon_store(const char* key, const uint8_t* rgba, int size);
int qvw_picture_store(const char* key, const uint8_t* rgba, int w, int h);
void qvw_picture(const char* key, float x, float y, float w, float h, float alpha);
void qvw_dot(float x, float y, float size, uint32_t color);
}

namespace qv {

namespace {
constexpr Color kLetterbox = Color::rgb(0x080C1C);

uint32_t pack(Color c) {
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8) | uint32_t(c.a);
}

}  // namespace

WebCanvas::WebCanvas(SpriteTable sprites) : sprites_(std::move(sprites)) {}

Vec2 WebCanvas::toCanvas(float px, float py) const { return {(px - ox_) / scale_, (py - oy_) / scale_}; }

WebCanvas::Box WebCanvas::toPx(const Rect& r) const {
    return {ox_ + r.x * scale_, oy_ + r.y * scale_, r.w * scale_, r.h * scale_};
}

void WebCanvas::paint(const DrawList& dl) {
    int size[7] = {0, 0, 0, 0, 0, 0, 1};
    qvw_begin(size);
    const float w = static_cast<float>(std::max(size[0], 1)), h = static_cast<float>(std::max(size[1], 1));
    fit_ = ScreenFit::fit(w, h, {static_cast<float>(size[2]), static_cast<float>(size[3]), static_cast<float>(size[4]),
                                 static_cast<float>(size[5])});
    scale_ = fit_.scale;
    ox_ = fit_.ox;
    oy_ = fit_.oy;
    minTextPx_ = std::max(1, size[6]);
    qvw_bars(pack(kLetterbox), 0, 0, w, h);
    canvas_ = toPx({0, 0, UiSystem::kCanvasW, UiSystem::kCanvasH});
    screen_ = {0, 0, w, h};
    const Box& canvas = canvas_;
    qvw_clip_push(canvas.x, canvas.y, canvas.w, canvas.h);
    int depth = 0;
    const DrawCmd* lastText = nullptr;
    for (const DrawCmd& c : dl.cmds) {
        switch (c.kind) {
            case DrawCmd::Rect:
                if (depth > 0 || !reachEdges(c)) drawRect(c);
                break;
            case DrawCmd::Icon: {
                if (c.name == "caret") {
                    drawCaret(c, lastText && lastText->rect == c.rect ? lastText : nullptr);
                } else {
                    const Box r = toPx(c.rect);
                    const float s = std::min(r.w, r.h);
                    drawIcon(c.name, r.x + (r.w - s) / 2, r.y + (r.h - s) / 2, s, c.color);
                }
                break;
            }
            case DrawCmd::Text:
                lastText = &c;
                drawText(c);
                break;
            case DrawCmd::Picture: drawPicture(c); break;
            case DrawCmd::ClipPush: {
                const Box r = toPx(c.rect);
                qvw_clip_push(r.x, r.y, r.w, r.h);
                ++depth;
                break;
            }
            case DrawCmd::ClipPop:
                if (depth > 0) qvw_clip_pop(), --depth;
                break;
            case DrawCmd::Dots:
                for (const auto& d : c.dots)
                    if (d.color.a) qvw_dot(ox_ + d.x * scale_, oy_ + d.y * scale_, std::max(1.0f, d.size * scale_), pack(d.color));
                break;
        }
    }
    for (; depth > 0; --depth) qvw_clip_pop();
    qvw_clip_pop();
    qvw_end();
    ++presents_;
}

// A background or bar drawn across the canvas, outside any clip, is drawn out to the screen's edges.
bool WebCanvas::reachEdges(const DrawCmd& c) {
    const Rect out = fit_.reach(c.rect);
    if (out == c.rect) return false;
    DrawCmd wide = c;
    wide.rect = out;
    qvw_clip_pop();
    drawRect(wide);
    qvw_clip_push(canvas_.x, canvas_.y, canvas_.w, canvas_.h);
    return true;
}

void WebCanvas::drawRect(const DrawCmd& c) {
    const Box r = toPx(c.rect);
    if (r.w <= 0 || r.h <= 0) return;
    const float radius = std::min(c.radius * scale_, std::min(r.w, r.h) / 2.0f);
    const uint32_t top = c.color.a || c.color2.a ? pack(c.color) : 0;
    const uint32_t bottom = c.color2.a ? pack(c.color2) : top;
    const bool border = c.borderWidth > 0 && c.borderColor.a;
    const float bw = border ? std::max(1.0f, std::round(c.borderWidth * scale_)) : 0;
    qvw_rect(r.x, r.y, r.w, r.h, radius, top, bottom, border ? pack(c.borderColor) : 0, bw);
}

void WebCanvas::drawIcon(const std::string& name, float x, float y, float size, Color c) {
    const int s = std::max(1, static_cast<int>(std::lround(size)));
    if (c.a == 0) return;
    const std::string icon = icons::resolve(name);
    if (icon.empty()) return;
    const std::string key = icon + "|" + std::to_string(s) + "|" + c.hex();
    if (qvw_icon(key.c_str(), std::round(x), std::round(y), static_cast<float>(s))) return;
    if (!icons::rasterize(icon, s, mask_)) return;
    rgba_.resize(mask_.size() * 4);
    for (size_t i = 0; i < mask_.size(); ++i) {
        rgba_[4 * i] = c.r;
        rgba_[4 * i + 1] = c.g;
        rgba_[4 * i + 2] = c.b;
        rgba_[4 * i + 3] = static_cast<uint8_t>((mask_[i] * c.a + 127) / 255);
    }
    qvw_icon_store(key.c_str(), rgba_.data(), s);
    qvw_icon(key.c_str(), std::round(x), std::round(y), static_cast<float>(s));
}

void WebCanvas::drawPicture(const DrawCmd& c) {
    const Box r = toPx(c.rect);
    const PictureStore::Picture* pic = PictureStore::get(c.name);
    if (!pic) {
        // Not there (yet): a quiet placeholder in the panel colour, as a picture still loading would show.
        qvw_rect(r.x, r.y, r.w, r.h, std::min(r.w, r.h) * 0.12f, pack(palette::raised.withAlpha(c.color.a / 255.0f)),
                 pack(palette::raised.withAlpha(c.color.a / 255.0f)), 0, 0);
        return;
    }
    auto it = pictures_.find(c.name);
    if (it == pictures_.end() || it->second != pic->version) {
        if (!qvw_picture_store(c.name.c_str(), pic->rgba.data(), pic->w, pic->h)) return;
        pictures_[c.name] = pic->version;
    }
    qvw_picture(c.name.c_str(), r.x, r.y, r.w, r.h, c.color.a ? c.color.a / 255.0f : 1.0f);
}

float WebCanvas::measure(const std::string& s, int px, bool bold) {
    const std::string k = std::to_string(px) + (bold ? "b|" : "r|") + s;
    auto it = widths_.find(k);
    if (it != widths_.end()) return it->second;
    if (widths_.size() > 20000) widths_.clear();
    const float w = qvw_measure(s.c_str(), px, bold ? 1 : 0);
    widths_.emplace(k, w);
    return w;
}

// The desktop renderer's layout, measured by the canvas: DejaVu Sans' line skip and ascent per pixel size.
WebCanvas::Laid WebCanvas::layout(const std::vector<TextRun>& runs, int px, bool bold, float maxW, bool wrap,
                                  bool keepTrailingSpace) {
    // Below the smallest readable type words are not cut between characters (see fitted()).
    return TextLayout::lay(runs, px, static_cast<int>(std::lround(px * 1.164f)), static_cast<int>(std::lround(px * 0.928f)), bold,
                           maxW, wrap, keepTrailingSpace, [this](const std::string& s, int p, bool b) { return measure(s, p, b); },
                           !wholeWords_);
}

// Shrinks the type (to 60 % at most) when a line that can't wrap is wider than the rect or wrapped lines
// are taller than it, as the desktop renderer does.
WebCanvas::Laid WebCanvas::fitted(const DrawCmd& c, const Box& r, int px, bool keepTrailingSpace) {
    // Small type is raised to what a phone can be read at, by a quarter at most (a layout made for larger
    // type would come apart beyond that); raised type keeps its words whole and may run past its box.
    const int floor = std::min(minTextPx_, px + px / 4);
    wholeWords_ = px < floor;
    px = std::max(px, floor);
    const int smallest = std::max(floor, static_cast<int>(std::ceil(px * 0.6f)));
    return TextLayout::fit(c, r, px, smallest, [&](int p) { return layout(c.runs, p, c.bold, r.w, c.wrap, keepTrailingSpace); });
}

void WebCanvas::drawText(const DrawCmd& c) {
    const Box r = toPx(c.rect);
    const Laid l = fitted(c, r, std::max(1, static_cast<int>(std::lround(c.fontSize * scale_))), false);
    auto icon = [&](const Piece& p, float x, float y, int side, float a) {
        const SpriteTable::Sprite* s = sprites_.get(p.sprite);
        const Color col = (s && !s->textColor ? s->color : p.color).withAlpha(a);
        drawIcon(s ? s->icon : "help", std::round(x), std::round(y), static_cast<float>(side), col);
    };
    auto text = [&](const Piece& p, float x, float top, float a) {
        qvw_text(p.text.c_str(), x, top + static_cast<float>(l.ascent), l.px, p.bold ? 1 : 0,
                 pack(Color{p.color.r, p.color.g, p.color.b, 255}.withAlpha(a)));
    };
    TextLayout::paint(l, c, r, icon, text);
}

void WebCanvas::drawCaret(const DrawCmd& caret, const DrawCmd* like) {
    DrawCmd c = like ? *like : caret;
    c.runs = caret.runs;
    if (!like) c.wrap = false;
    const Box r = toPx(caret.rect);
    const Laid l = fitted(c, r, std::max(1, static_cast<int>(std::lround(caret.fontSize * scale_))), true);
    const Box b = TextLayout::caret(l, c, r);
    qvw_rect(b.x, b.y, b.w, b.h, 0, pack(caret.color), pack(caret.color), 0, 0);
}

}  // namespace qv
