#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/RectTransform.h"
#include "frontend/sdl/SpriteTable.h"
#include "ui/DrawList.h"
#include "ui/TextLayout.h"
#include "ui/ScreenFit.h"

namespace qv {

// Paints a DrawList on the page's 2D canvas (the calls in library_qorvex.js). Text is laid out here as
// the desktop renderer lays it out (word wrap, alignment, inline sprites, shrinking to fit), measured
// by the canvas in the game's font; icons are rasterized from the shared icon shapes and kept by the page.
class WebCanvas {
public:
    explicit WebCanvas(SpriteTable sprites);

    void paint(const DrawList& dl);
    // A point of the canvas element (device pixels) in canvas units, after the last paint's size.
    Vec2 toCanvas(float px, float py) const;
    uint64_t presents() const { return presents_; }
    const ScreenFit& fit() const { return fit_; }

    using Piece = TextLayout::Piece;
    using Line = TextLayout::Line;
    using Laid = TextLayout::Laid;

private:
    using Box = TextLayout::Box;
    Box toPx(const Rect& r) const;
    void drawRect(const DrawCmd& c);
    void drawIcon(const std::string& name, float x, float y, float size, Color c);
    void drawPicture(const DrawCmd& c);
    void drawText(const DrawCmd& c);
    void drawCaret(const DrawCmd& caret, const DrawCmd* like);
    float measure(const std::string& s, int px, bool bold);
    Laid layout(const std::vector<TextRun>& runs, int px, bool bold, float maxW, bool wrap, bool keepTrailingSpace);
    Laid fitted(const DrawCmd& c, const Box& r, int px, bool keepTrailingSpace);

    bool reachEdges(const DrawCmd& c);

    SpriteTable sprites_;
    ScreenFit fit_;
    float scale_ = 1, ox_ = 0, oy_ = 0;
    Box canvas_, screen_;
    int minTextPx_ = 1;  // the smallest type a phone's screen can be read at
    bool wholeWords_ = false;
    std::unordered_map<std::string, float> widths_;
    std::unordered_map<std::string, uint64_t> pictures_;  // picture key -> version the page holds
    std::vector<uint8_t> mask_, rgba_;
    uint64_t presents_ = 0;
};

}  // namespace qv
