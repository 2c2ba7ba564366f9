#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
size_t utf8Len(unsigned char c) { return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1; }
}  // namespace

int TextLayout::spriteSize(const Laid& l) { return std::max(1, static_cast<int>(std::lround(static_cast<float>(l.lineSkip) * 0.8f))); }

TextLayout::Laid TextLayout::lay(const std::vector<TextRun>& runs, int px, int lineSkip, int ascent, bool bold, float maxW,
                                 bool wrap, bool keepTrailingSpace, const Measure& measure, bool cutWideWords) {
    Laid L;
    L.px = px;
    L.lineSkip = lineSkip;
    L.ascent = ascent;
    const float spriteW = static_cast<float>(spriteSize(L)) + px * 0.16f;
    L.lines.emplace_back();
    float x = 0;
    std::string pend;  // spaces waiting for the next word
    bool content = false;
    auto newLine = [&] {
        L.lines.emplace_back();
        x = 0;
        pend.clear();
        content = false;
    };
    // Adds a word (no spaces inside) or, with sprite >= 0, an inline icon.
    auto add = [&](const std::string& word, const TextRun& run, bool b, int sprite) {
        const float sw = pend.empty() ? 0 : measure(pend, px, b);
        const float ww = sprite >= 0 ? spriteW : measure(word, px, b);
        if (wrap && content && x + sw + ww > maxW) newLine();
        auto& pieces = L.lines.back().pieces;
        if (sprite >= 0) {
            if (!pend.empty()) {
                if (!pieces.empty() && pieces.back().sprite < 0) pieces.back().text += pend;
                else pieces.push_back({pend, run.color, b, -1, 0, 0});
            }
            pieces.push_back({"", run.color, b, sprite, 0, spriteW});
        } else if (!pieces.empty() && pieces.back().sprite < 0 && pieces.back().color == run.color && pieces.back().bold == b) {
            pieces.back().text += pend + word;
        } else {
            pieces.push_back({pend + word, run.color, b, -1, 0, 0});
        }
        x += (pend.empty() ? 0 : sw) + ww;
        pend.clear();
        content = true;
    };
    // A word wider than the whole line is cut between characters.
    auto addWord = [&](const std::string& word, const TextRun& run, bool b) {
        if (!wrap || !cutWideWords || measure(word, px, b) <= maxW) return add(word, run, b, -1);
        size_t i = 0;
        while (i < word.size()) {
            size_t j = i + utf8Len(static_cast<unsigned char>(word[i]));
            while (j < word.size()) {
                const size_t n = j + utf8Len(static_cast<unsigned char>(word[j]));
                if (measure(word.substr(i, n - i), px, b) > maxW) break;
                j = n;
            }
            add(word.substr(i, j - i), run, b, -1);
            i = j;
        }
    };
    for (const TextRun& run : runs) {
        const bool b = run.bold || bold;
        if (run.lineBreak) {
            newLine();
            continue;
        }
        if (run.sprite >= 0) {
            add("", run, b, run.sprite);
            continue;
        }
        std::string word;
        for (size_t i = 0; i < run.text.size(); ++i) {
            const char ch = run.text[i];
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                if (!word.empty()) addWord(word, run, b), word.clear();
                if (ch == '\n') newLine();
                else if (ch != '\r') pend += ' ';
            } else {
                word += ch;
            }
        }
        if (!word.empty()) addWord(word, run, b);
    }
    if (keepTrailingSpace && !pend.empty()) {
        auto& pieces = L.lines.back().pieces;
        if (!pieces.empty() && pieces.back().sprite < 0) pieces.back().text += pend;
        else pieces.push_back({pend, runs.empty() ? Color{} : runs.back().color, bold, -1, 0, 0});
    }
    // Final positions from the widths of whole pieces, which include kerning across words.
    for (auto& line : L.lines) {
        float lx = 0;
        for (auto& p : line.pieces) {
            if (p.sprite < 0) p.w = measure(p.text, px, p.bold);
            p.x = lx;
            lx += p.w;
        }
        line.w = lx;
    }
    return L;
}

TextLayout::Laid TextLayout::fit(const DrawCmd& c, const Box& r, int px, int smallest, const std::function<Laid(int px)>& layAt) {
    Laid l = layAt(px);
    for (int round = 0; round < 4 && l.px > smallest; ++round) {
        float widest = 0;
        for (auto& line : l.lines) widest = std::max(widest, line.w);
        const bool tooWide = r.w > 0 && widest > r.w + 0.5f;
        const bool tooTall = c.wrap && r.h > 0 && l.lines.size() > 1 &&
                             static_cast<float>(l.lineSkip) * static_cast<float>(l.lines.size()) > r.h * 1.05f;
        if (!tooWide && !tooTall) break;
        const int next = tooWide ? static_cast<int>(std::floor(l.px * r.w / widest)) : static_cast<int>(l.px * 0.9f);
        l = layAt(std::max(smallest, std::min(next, l.px - 1)));
    }
    return l;
}

void TextLayout::place(const Laid& l, const DrawCmd& c, const Box& r, float& y0, std::vector<float>& lineX) {
    const float total = static_cast<float>(l.lineSkip) * static_cast<float>(l.lines.size());
    y0 = c.valign == VAlign::Top ? r.y : c.valign == VAlign::Bottom ? r.y + r.h - total : r.y + (r.h - total) / 2;
    lineX.clear();
    for (auto& line : l.lines)
        lineX.push_back(c.halign == HAlign::Left    ? r.x
                        : c.halign == HAlign::Right ? r.x + r.w - line.w
                                                    : r.x + (r.w - line.w) / 2);
}

float TextLayout::runAlpha(const DrawCmd& c, Color run) {
    const float base = c.color.a ? c.color.a : 255;
    return std::clamp(c.alpha * static_cast<float>(run.a) / base, 0.0f, 1.0f);
}

void TextLayout::paint(const Laid& l, const DrawCmd& c, const Box& r, const IconAt& icon, const TextAt& text) {
    const int px = l.px;
    float y0;
    std::vector<float> lineX;
    place(l, c, r, y0, lineX);
    const int sprite = spriteSize(l);
    for (size_t li = 0; li < l.lines.size(); ++li) {
        const float top = y0 + static_cast<float>(l.lineSkip) * static_cast<float>(li);
        for (const Piece& p : l.lines[li].pieces) {
            const float a = runAlpha(c, p.color);
            if (a <= 0.003f) continue;
            if (p.sprite >= 0) {
                const float mid = top + static_cast<float>(l.ascent) - px * 0.365f;
                icon(p, lineX[li] + p.x + px * 0.08f, mid - sprite / 2.0f, sprite, a);
            } else if (p.text.find_first_not_of(' ') != std::string::npos) {
                text(p, lineX[li] + p.x, top, a);
            }
        }
    }
}

TextLayout::Box TextLayout::caret(const Laid& l, const DrawCmd& c, const Box& r) {
    const int px = l.px;
    float y0;
    std::vector<float> lineX;
    place(l, c, r, y0, lineX);
    const size_t li = l.lines.size() - 1;
    const float x = lineX[li] + l.lines[li].w + std::max(1.0f, px * 0.04f);
    const float top = y0 + static_cast<float>(l.lineSkip) * static_cast<float>(li);
    const float h = px * 1.05f;
    const float mid = top + static_cast<float>(l.ascent) - px * 0.365f;
    return {std::round(x), std::round(mid - h / 2), std::max(2.0f, std::round(px * 0.07f)), std::round(h)};
}

}  // namespace qv
