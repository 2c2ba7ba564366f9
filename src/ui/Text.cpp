/*
 * Holds a label's text and turns it into a draw command, reparsing the tags only when needed.
 */
#include "ui/Text.h"

namespace qv {

void Text::setText(const std::string& t) {
    if (t == text_) return;
    text_ = t;
    parsed_ = false;
}

const std::vector<TextRun>& Text::runs() const {
    // Colour and bold are public fields that can change without setText(), so the cache compares
    // them too.
    if (!parsed_ || parsedColor_ != color || parsedBold_ != bold) {
        runs_ = parseRichText(text_, color, bold);
        parsed_ = true;
        parsedColor_ = color;
        parsedBold_ = bold;
    }
    return runs_;
}

void Text::draw(DrawList& dl, const Rect& r, float alpha) const {
    if (text_.empty()) return;
    auto& c = dl.add(DrawCmd::Text, r);
    c.runs = runs();
    c.color = color;
    // The font follows the element's scale, as its box does.
    c.fontSize = fontSize * gameObject()->rect.worldScale();
    c.bold = bold;
    c.wrap = wrap;
    c.halign = halign;
    c.valign = valign;
    c.alpha = alpha * color.a / 255.0f;
}

}  // namespace qv
