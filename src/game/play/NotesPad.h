#pragma once
#include <array>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

class Button;
class Image;
class Text;

// The player's own notes for one run: for every position and digit, blank, ruled out (✗) or sure
// there (✓). A tap cycles a cell through the three; the keyboard moves a cursor and cycles the cell under
// it. The notes are the player's alone: they never touch the board, the guess, the run or its score,
// and a new run (a restart) starts with a clean pad.
class NotesPad : public Component {
public:
    enum class Mark { Blank = 0, Out = 1, Sure = 2 };

    Ref<GameObject> pad;  // the grid, shown while the notes are open
    // cells[position][digit]: the cell's face (its label) and background.
    std::vector<std::array<Ref<Text>, 10>> cellText;
    std::vector<std::array<Ref<Image>, 10>> cellFace;
    Ref<GameObject> cursor;  // the keyboard's ring, over the cell at (cursorPosition, cursorDigit)

    // Size the notes for a number of `length` digits (all blank).
    void setLength(int length);
    int length() const { return static_cast<int>(marks_.size()); }

    bool isOpen() const;
    void toggle();
    void setOpen(bool open);

    Mark mark(int position, int digit) const;
    // Blank -> ✗ -> ✓ -> blank. Out-of-range cells are ignored.
    void cycle(int position, int digit);
    void clear();

    // The keyboard: move the cursor (wrapping), cycle the cell under it.
    void moveCursor(int positions, int digits);
    void cycleAtCursor();
    int cursorPosition = 0;
    int cursorDigit = 0;

    static const char* glyph(Mark m);

    const char* kindName() const override { return "NotesPad"; }

private:
    void refresh(int position, int digit);
    void placeCursor();
    std::vector<std::array<Mark, 10>> marks_;
    bool cursorShown_ = false;
};

}  // namespace qv
