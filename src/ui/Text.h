#pragma once
#include <string>

#include "ui/UiElement.h"

namespace qv {

// A text label with rich-text tags (<color=...>, <b>, <sprite=N>, line breaks).
class Text : public UiElement {
public:
    Text() { raycastTarget = false; }
    void setText(const std::string& t);
    const std::string& text() const { return text_; }
    Color color = palette::text;
    float fontSize = 44;
    bool bold = false;
    bool wrap = true;
    HAlign halign = HAlign::Center;
    VAlign valign = VAlign::Middle;

    // The runs of the current text, parsed once per change.
    const std::vector<TextRun>& runs() const;
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "Text"; }
    std::string valueText() const override { return text_; }

private:
    std::string text_;
    mutable std::vector<TextRun> runs_;
    mutable bool parsed_ = false;
    mutable Color parsedColor_;
    mutable bool parsedBold_ = false;
};

}  // namespace qv
