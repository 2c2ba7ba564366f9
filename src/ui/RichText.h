#pragma once
#include <string>
#include <vector>

#include "ui/Color.h"

namespace qv {

// A stretch of text in one colour, an inline icon (sprite >= 0), or a line break.
struct TextRun {
    std::string text;
    Color color;
    bool bold = false;
    int sprite = -1;
    bool lineBreak = false;
    bool operator==(const TextRun&) const = default;
};

// Splits rich text into runs: <color=...>...</color> (names or #rrggbb, nestable), <b>...</b>,
// <sprite=N> and "\n". Unknown or broken tags are kept as plain text.
std::vector<TextRun> parseRichText(const std::string& text, Color base, bool baseBold = false);
// The text without its tags, line breaks kept.
std::string plainText(const std::string& text);

}  // namespace qv
