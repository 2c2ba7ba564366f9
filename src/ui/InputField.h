#pragma once
#include <string>

#include "ui/Selectable.h"

namespace qv {

// A one-line (or multi-line) text entry. A press focuses it; typing goes to the focused field.
class InputField : public Selectable {
public:
    enum class Content { Standard, Digits, Email };
    std::string placeholder;
    int characterLimit = 0;  // 0: no limit
    bool multiLine = false;
    Content content = Content::Standard;
    float fontSize = 44;

    const std::string& text() const { return text_; }
    void setText(const std::string& t, bool notify = true);
    bool focused() const;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    // Return in a one-line field: the entry is done and should be taken (after onEndEdit). Ending the
    // edit otherwise (focus elsewhere, `submit`) does not raise it.
    Event<const std::string&> onSubmit;

    // Typing while focused: characters refused by the content kind or the limit are dropped.
    void typeText(const std::string& s);
    void backspace();
    // Ends the edit: the field loses focus and raises onEndEdit.
    void submit();
    // The Return key in a one-line field: ends the edit, then raises onSubmit.
    void returnPressed();

    bool press(Vec2) override;
    void draw(DrawList& dl, const Rect& r, float alpha) const override;
    const char* kindName() const override { return "InputField"; }
    std::string valueText() const override { return text_; }

private:
    bool accepts(char c) const;
    std::string text_;
};

}  // namespace qv
