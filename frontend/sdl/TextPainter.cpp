#include "frontend/sdl/TextPainter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "frontend/sdl/FontSet.h"
#include "frontend/sdl/SpriteTable.h"

namespace qv {

namespace {
std::string key(const std::string& s, int px, bool bold) { return std::to_string(px) + (bold ? "b|" : "r|") + s; }
}  // namespace

TextPainter::TextPainter(SDL_Renderer* r, FontSet& fonts, const SpriteTable& sprites, IconFn icon)
    : r_(r), fonts_(fonts), sprites_(sprites), icon_(std::move(icon)) {}

float TextPainter::measure(const std::string& s, int px, bool bold) {
    if (s.empty()) return 0;
    const std::string k = key(s, px, bold);
    if (auto it = widths_.find(k); it != widths_.end()) return it->second;
    int w = 0, h = 0;
    if (TTF_Font* f = fonts_.get(px, bold)) TTF_SizeUTF8(f, s.c_str(), &w, &h);
    if (widths_.size() > 50000) widths_.clear();
    widths_[k] = static_cast<float>(w);
    return static_cast<float>(w);
}

TextPainter::Laid TextPainter::layout(const std::vector<TextRun>& runs, int px, bool bold, float maxW, bool wrap,
                                      bool keepTrailingSpace) {
    int lineSkip = static_cast<int>(px * 1.17f), ascent = static_cast<int>(px * 0.93f);
    if (TTF_Font* f = fonts_.get(px, false)) {
        lineSkip = TTF_FontLineSkip(f);
        ascent = TTF_FontAscent(f);
    }
    return TextLayout::lay(runs, px, lineSkip, ascent, bold, maxW, wrap, keepTrailingSpace,
                           [this](const std::string& s, int p, bool b) { return measure(s, p, b); });
}

TextPainter::Laid TextPainter::fitted(const DrawCmd& c, const std::vector<TextRun>& runs, const PxRect& r, int px,
                                      bool keepTrailingSpace) {
    const int smallest = std::max(1, static_cast<int>(std::ceil(px * 0.6f)));
    return TextLayout::fit(c, r, px, smallest, [&](int p) { return layout(runs, p, c.bold, r.w, c.wrap, keepTrailingSpace); });
}

void TextPainter::drawText(const DrawCmd& c, const PxRect& r, float scale) {
    const Laid l = fitted(c, c.runs, r, std::max(1, static_cast<int>(std::lround(c.fontSize * scale))), false);
    const int px = l.px;
    auto icon = [&](const Piece& p, float x, float y, int side, float a) {
        const SpriteTable::Sprite* s = sprites_.get(p.sprite);
        const Color col = (s && !s->textColor ? s->color : p.color).withAlpha(a);
        icon_(s ? s->icon : "help", static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), side, col);
    };
    auto text = [&](const Piece& p, float x, float top, float a) {
        // Keyed by colour too: a texture drawn in its own colour needs no colour modulation, which
        // keeps SDL's blitter set up from one string to the next.
        const std::string k = key(p.text, px, p.bold) + Color{p.color.r, p.color.g, p.color.b, 255}.hex();
        const TextureCache::Entry* e = cache_.find(k);
        if (!e) {
            SDL_Texture* tex = nullptr;
            int w = 0, h = 0;
            if (TTF_Font* f = fonts_.get(px, p.bold)) {
                if (SDL_Surface* s = TTF_RenderUTF8_Blended(f, p.text.c_str(), SDL_Color{p.color.r, p.color.g, p.color.b, 255})) {
                    tex = SDL_CreateTextureFromSurface(r_, s);
                    w = s->w;
                    h = s->h;
                    SDL_FreeSurface(s);
                    if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
                }
            }
            ++rasterized_;
            e = cache_.insert(k, tex, w, h);
        }
        if (!e->tex) return;
        const Uint8 alpha = static_cast<Uint8>(std::lround(a * 255));
        Uint8 had = 0;
        SDL_GetTextureAlphaMod(e->tex, &had);
        if (had != alpha) SDL_SetTextureAlphaMod(e->tex, alpha);
        TTF_Font* f = fonts_.get(px, p.bold);
        const int asc = f ? TTF_FontAscent(f) : l.ascent;
        const SDL_Rect dst{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(top)) + (l.ascent - asc), e->w, e->h};
        SDL_RenderCopy(r_, e->tex, nullptr, &dst);
    };
    TextLayout::paint(l, c, r, icon, text);
}

void TextPainter::drawCaret(const DrawCmd& caret, const DrawCmd* like, const PxRect& r, float scale) {
    DrawCmd c = like ? *like : caret;
    c.runs = caret.runs;
    if (!like) c.wrap = false;
    const Laid l = fitted(c, c.runs, r, std::max(1, static_cast<int>(std::lround(caret.fontSize * scale))), true);
    const TextLayout::Box b = TextLayout::caret(l, c, r);
    const SDL_FRect bar{b.x, b.y, b.w, b.h};
    SDL_SetRenderDrawBlendMode(r_, caret.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r_, caret.color.r, caret.color.g, caret.color.b, caret.color.a);
    SDL_RenderFillRectF(r_, &bar);
}

}  // namespace qv
