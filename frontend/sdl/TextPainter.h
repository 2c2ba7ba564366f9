#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/sdl/TextureCache.h"
#include "ui/DrawList.h"
#include "ui/TextLayout.h"

struct SDL_Renderer;

namespace qv {

class FontSet;
class SpriteTable;

// A rect in output pixels.
using PxRect = TextLayout::Box;

// Lays out rich-text runs in a rect (word wrap, alignment, inline sprite icons) and paints them from
// a cache of rasterized strings, so a frame that shows the same texts rasterizes nothing.
class TextPainter {
public:
    // Draws icon `name` in a size x size square at (x, y).
    using IconFn = std::function<void(const std::string& name, int x, int y, int size, Color c)>;
    TextPainter(SDL_Renderer* r, FontSet& fonts, const SpriteTable& sprites, IconFn icon);

    void drawText(const DrawCmd& c, const PxRect& r, float scale);
    // The text caret of an Icon "caret" command: after the end of its runs, laid out like `like` (the
    // field's own text command) when there is one.
    void drawCaret(const DrawCmd& caret, const DrawCmd* like, const PxRect& r, float scale);

    size_t cachedTextures() const { return cache_.size(); }
    // How many strings were rasterized since start (for tests and benchmarks).
    uint64_t rasterized() const { return rasterized_; }
    void dropTextures() { cache_.clear(); }

    using Piece = TextLayout::Piece;
    using Line = TextLayout::Line;
    using Laid = TextLayout::Laid;
    // Breaks runs into lines no wider than maxW (when wrap), measuring with the fonts at `px`.
    Laid layout(const std::vector<TextRun>& runs, int px, bool bold, float maxW, bool wrap, bool keepTrailingSpace);

private:
    // Lays out `c` in `r` at `px`, shrinking the type (to 60 % at most) when a line that can't wrap is
    // wider than the rect or wrapped lines are taller than it, so labels never spill onto their neighbours.
    Laid fitted(const DrawCmd& c, const std::vector<TextRun>& runs, const PxRect& r, int px, bool keepTrailingSpace);
    float measure(const std::string& s, int px, bool bold);

    SDL_Renderer* r_;
    FontSet& fonts_;
    const SpriteTable& sprites_;
    IconFn icon_;
    TextureCache cache_{2048, 96u << 20};
    std::unordered_map<std::string, float> widths_;
    uint64_t rasterized_ = 0;
};

}  // namespace qv
