#include "game/play/NotesPad.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "ui/Image.h"
#include "ui/Text.h"

namespace qv {

const char* NotesPad::glyph(Mark m) {
    switch (m) {
        case Mark::Out: return "\u2717";   // ✗
        case Mark::Sure: return "\u2713";  // ✓
        case Mark::Blank: break;
    }
    return "";
}

void NotesPad::setLength(int length) {
    marks_.assign(static_cast<size_t>(std::max(0, length)), {});
    cursorPosition = cursorDigit = 0;
}

bool NotesPad::isOpen() const { return pad && pad->activeSelf(); }

void NotesPad::toggle() { setOpen(!isOpen()); }

void NotesPad::setOpen(bool open) {
    if (!pad) return;
    pad->setActive(open);
    if (!open) cursorShown_ = false;
    placeCursor();
}

NotesPad::Mark NotesPad::mark(int position, int digit) const {
    if (position < 0 || position >= length() || digit < 0 || digit > 9) return Mark::Blank;
    return marks_[static_cast<size_t>(position)][static_cast<size_t>(digit)];
}

void NotesPad::cycle(int position, int digit) {
    if (position < 0 || position >= length() || digit < 0 || digit > 9) return;
    Mark& m = marks_[static_cast<size_t>(position)][static_cast<size_t>(digit)];
    m = static_cast<Mark>((static_cast<int>(m) + 1) % 3);
    refresh(position, digit);
}

void NotesPad::clear() {
    for (int p = 0; p < length(); ++p)
        for (int d = 0; d < 10; ++d) {
            marks_[static_cast<size_t>(p)][static_cast<size_t>(d)] = Mark::Blank;
            refresh(p, d);
        }
}

void NotesPad::moveCursor(int positions, int digits) {
    if (length() == 0) return;
    cursorPosition = ((cursorPosition + positions) % length() + length()) % length();
    cursorDigit = ((cursorDigit + digits) % 10 + 10) % 10;
    cursorShown_ = true;
    placeCursor();
}

void NotesPad::cycleAtCursor() {
    cursorShown_ = true;
    cycle(cursorPosition, cursorDigit);
    placeCursor();
}

void NotesPad::refresh(int position, int digit) {
    const Mark m = mark(position, digit);
    if (static_cast<size_t>(position) < cellText.size())
        if (Text* t = cellText[static_cast<size_t>(position)][static_cast<size_t>(digit)].get()) {
            t->setText(glyph(m));
            t->color = m == Mark::Sure ? palette::bgTop : palette::text;
        }
    if (static_cast<size_t>(position) < cellFace.size())
        if (Image* img = cellFace[static_cast<size_t>(position)][static_cast<size_t>(digit)].get())
            img->color = m == Mark::Sure ? palette::correct : m == Mark::Out ? palette::danger.withAlpha(0.55f) : palette::raised;
}

void NotesPad::placeCursor() {
    if (!cursor) return;
    const bool show = cursorShown_ && isOpen() && static_cast<size_t>(cursorPosition) < cellFace.size();
    cursor->setActive(show);
    if (!show) return;
    if (Image* face = cellFace[static_cast<size_t>(cursorPosition)][static_cast<size_t>(cursorDigit)].get()) {
        const RectTransform& r = face->gameObject()->rect;
        cursor->rect.setBox(r.offsetMin.x - 5, r.offsetMin.y - 5, r.offsetMax.x - r.offsetMin.x + 10,
                            r.offsetMax.y - r.offsetMin.y + 10);
    }
}

}  // namespace qv
