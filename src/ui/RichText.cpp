/*
 * Turns tagged text into styled runs in one left-to-right pass, and can reduce it to plain text.
 * Ordinary characters gather in a buffer, which a recognised tag, a line break or the end of the
 * input flushes as a run in the current style. Colours nest on a stack and bold is a depth count,
 * both starting from the caller's base style.
 */
#include "ui/RichText.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::vector<TextRun> parseRichText(const std::string& text, Color base, bool baseBold) {
    std::vector<TextRun> runs;
    std::vector<Color> colors{base};
    int boldDepth = baseBold ? 1 : 0;
    std::string cur;
    auto flush = [&] {
        if (cur.empty()) return;
        // Text joins the previous run when the style is the same, so a surplus closing bold tag
        // between a and b still gives the one run ab.
        if (!runs.empty() && !runs.back().lineBreak && runs.back().sprite < 0 && runs.back().color == colors.back() &&
            runs.back().bold == (boldDepth > 0))
            runs.back().text += cur;
        else
            runs.push_back({cur, colors.back(), boldDepth > 0});
        cur.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            flush();
            runs.push_back({"", colors.back(), boldDepth > 0, -1, true});
            ++i;
            continue;
        }
        if (c == '<') {
            const size_t close = text.find('>', i);
            if (close != std::string::npos) {
                const std::string tag = text.substr(i + 1, close - i - 1);
                const std::string lt = lower(tag);
                bool handled = true;
                if (lt.rfind("color=", 0) == 0) {
                    if (auto col = Color::parse(tag.substr(6))) {
                        // Pending text must go out before the push, or it would take the new
                        // colour.
                        flush();
                        colors.push_back(*col);
                    } else {
                        handled = false;
                    }
                } else if (lt == "/color") {
                    flush();
                    // The base colour stays at the bottom, so colors.back() is valid even after
                    // surplus closing tags.
                    if (colors.size() > 1) colors.pop_back();
                } else if (lt == "b") {
                    flush();
                    ++boldDepth;
                } else if (lt == "/b") {
                    flush();
                    if (boldDepth > (baseBold ? 1 : 0)) --boldDepth;
                } else if (lt.rfind("sprite=", 0) == 0) {
                    std::string num = tag.substr(7);
                    if (num.size() >= 2 && num.front() == '"' && num.back() == '"') num = num.substr(1, num.size() - 2);
                    // At most five digits, so stoi() cannot overflow: 99999 passes, 100000 stays
                    // as text.
                    if (!num.empty() && num.size() < 6 && std::all_of(num.begin(), num.end(), ::isdigit)) {
                        flush();
                        runs.push_back({"", colors.back(), boldDepth > 0, std::stoi(num)});
                    } else {
                        handled = false;
                    }
                } else {
                    handled = false;
                }
                if (handled) {
                    i = close + 1;
                    continue;
                }
            }
        }
        // A rejected tag gives up only its opening bracket here; the scan resumes one character
        // later and can still find a valid tag.
        cur += c;
        ++i;
    }
    flush();
    return runs;
}

std::string plainText(const std::string& text) {
    std::string out;
    // Sprite runs hold empty text, so icons leave no trace in the result.
    for (auto& r : parseRichText(text, palette::text)) out += r.lineBreak ? "\n" : r.text;
    return out;
}

}  // namespace qv
