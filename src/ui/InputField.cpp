/*
 * Holds UTF-8 text edited at its end, filters what is typed, and raises events as the edit goes on
 * and ends. Focus is kept by UiSystem, not here: a press claims it and submit gives it up. Typing
 * and backspace build a copy and hand it to setText, the one place that stores text and raises
 * onValueChanged.
 */
#include "ui/InputField.h"

#include <cctype>
#include <cmath>

#include "engine/Time.h"
#include "ui/UiSystem.h"

namespace qv {

namespace {
// Counts UTF-8 code points, so a limit means characters, not bytes.
size_t codePoints(const std::string& s) {
    size_t n = 0;
    // Continuation bytes look like 10xxxxxx and are not counted.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

bool InputField::accepts(char c) const {
    const unsigned char u = static_cast<unsigned char>(c);
    // A newline passes here in a multi-line field, but Digits and Email still refuse it below.
    if (u < 0x20 && !(multiLine && c == '\n')) return false;
    if (content == Content::Digits) return std::isdigit(u);
    if (content == Content::Email) return u >= 0x80 || std::isalnum(u) || std::string("@._+-").find(c) != std::string::npos;
    return true;
}

void InputField::setText(const std::string& t, bool notify) {
    // No event for unchanged text. The content kind and the limit are not applied here, only in
    // typeText.
    if (t == text_) return;
    text_ = t;
    if (notify) onValueChanged.invoke(text_);
}

bool InputField::focused() const { return UiSystem::focusedInput() == this; }

void InputField::typeText(const std::string& s) {
    std::string t = text_;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length: 0xC3 >> 5 is 6, so two bytes. Anything unknown counts as
        // one, so the loop always moves on.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        const std::string ch = s.substr(i, len);
        i += len;
        if (len == 1 && !accepts(ch[0])) continue;
        if (content != Content::Standard && len > 1 && content == Content::Digits) continue;
        // Checked before adding, so the character that reaches the limit still goes in; the rest
        // are dropped.
        if (characterLimit > 0 && codePoints(t) >= static_cast<size_t>(characterLimit)) break;
        t += ch;
    }
    setText(t);
}

void InputField::backspace() {
    if (text_.empty()) return;
    std::string t = text_;
    size_t i = t.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
    // t[i] is now the lead byte, so the whole character goes, not just its last byte.
    t.erase(i);
    setText(t);
}

void InputField::submit() {
    if (focused()) UiSystem::setFocusedInput(nullptr);
    // Raised even if the field had no focus.
    onEndEdit.invoke(text_);
}

void InputField::returnPressed() {
    submit();
    onSubmit.invoke(text_);
}

bool InputField::press(Vec2) {
    UiSystem::setFocusedInput(this);
    return true;
}

void InputField::draw(DrawList& dl, const Rect& r, float alpha) const {
    const bool f = focused();
    auto& box = dl.add(DrawCmd::Rect, r);
    box.color = palette::bgTop.withAlpha(alpha);
    box.radius = 20;
    box.borderColor = (f ? palette::accent : palette::border).withAlpha(alpha);
    box.borderWidth = f ? 4 : 2;
    const Rect inner{r.x + 28, r.y + 8, r.w - 56, r.h - 16};
    auto& t = dl.add(DrawCmd::Text, inner);
    const bool empty = text_.empty();
    t.runs = {{empty ? placeholder : text_, empty ? palette::textDim : palette::text}};
    t.fontSize = fontSize;
    t.halign = HAlign::Left;
    t.valign = multiLine ? VAlign::Top : VAlign::Middle;
    t.wrap = multiLine;
    t.alpha = alpha;
    // The caret sits after the text; the front end places it at the text's end.
    if (f && std::fmod(Time::unscaledTime(), 1.0f) < 0.5f) {
        auto& caret = dl.add(DrawCmd::Icon, inner);
        caret.name = "caret";
        caret.color = palette::accent.withAlpha(alpha);
        caret.fontSize = fontSize;
        caret.runs = t.runs;
        if (empty) caret.runs[0].text.clear();
    }
}

}  // namespace qv
