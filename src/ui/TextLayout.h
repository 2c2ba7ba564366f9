#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/DrawList.h"
#include "ui/RichText.h"

namespace qv {

// Rich-text runs broken into lines: word wrap, inline sprite icons, words wider than a line cut between
// characters. Both front ends lay out with it; each measures with its own fonts.
struct TextLayout {
    struct Piece {
        std::string text;
        Color color;
        bool bold = false;
        int sprite = -1;
        float x = 0, w = 0;
    };
    struct Line {
        std::vector<Piece> pieces;
        float w = 0;
    };
    struct Laid {
        std::vector<Line> lines;
        int px = 0, lineSkip = 0, ascent = 0;
    };
    // The width of `s` at `px`, bold or not.
    using Measure = std::function<float(const std::string& s, int px, bool bold)>;

    // The side of an inline icon's square in lines of `l`.
    static int spriteSize(const Laid& l);
    // Breaks runs into lines no wider than maxW (when wrap), in a font of `lineSkip` and `ascent` at `px`;
    // a word wider than a line is cut between characters unless `cutWideWords` is false.
    static Laid lay(const std::vector<TextRun>& runs, int px, int lineSkip, int ascent, bool bold, float maxW, bool wrap,
                    bool keepTrailingSpace, const Measure& measure, bool cutWideWords = true);

    // What both painters do with laid text in a box (x, y, w, h in their pixels).
    struct Box {
        float x = 0, y = 0, w = 0, h = 0;
    };
    // Lays out at `px` (`layAt`), then shrinks the type, to `smallest` at the least, while a line that
    // can't wrap is wider than the box or wrapped lines are taller than it.
    static Laid fit(const DrawCmd& c, const Box& r, int px, int smallest, const std::function<Laid(int px)>& layAt);
    // The top of the first line (`y0`) and the left of each line in the box, by the command's alignment.
    static void place(const Laid& l, const DrawCmd& c, const Box& r, float& y0, std::vector<float>& lineX);
    // The opacity of a run: the command's alpha holds the base colour's already; a run coloured by a tag
    // brings its own.
    static float runAlpha(const DrawCmd& c, Color run);
    // Every piece worth drawing, placed: an inline icon's square (left, top, side) centred on the middle
    // of the capitals, where the eye expects a symbol in a line; a text piece's left and its line's top.
    using IconAt = std::function<void(const Piece& p, float x, float y, int side, float alpha)>;
    using TextAt = std::function<void(const Piece& p, float x, float top, float alpha)>;
    static void paint(const Laid& l, const DrawCmd& c, const Box& r, const IconAt& icon, const TextAt& text);
    // The caret after the last line's text, rounded to whole pixels.
    static Box caret(const Laid& l, const DrawCmd& c, const Box& r);
};

}  // namespace qv
