/*
 * Draws one board position by comparing the board's state with what is on show each frame, and
 * changes the picture only where they differ. A tap merely moves the board's cursor; the block
 * then sees the new curIndex in its own update and selects itself, while the previous one
 * deselects. The builder at the end assembles the tile, link marker and pin button in code and
 * wires their references.
 */
#include "game/play/Block.h"

#include "game/play/AnswerScript.h"
#include "game/play/Pin.h"
#include "ui/Image.h"
#include "ui/Selectable.h"
#include "ui/Text.h"
#include "ui/Widgets.h"

namespace qv {

void Block::awake() {
    // Only empty slots get the code-built digit, so pictures set beforehand are kept.
    for (int d = 0; d < 10; ++d)
        if (!digit[static_cast<size_t>(d)]) digit[static_cast<size_t>(d)] = [d](GameObject* parent) { return makeDigit(parent, d); };
    // deselect returns early on an unselected block, so the flag is raised first to make it paint
    // the starting colours.
    isSelected = true;
    deselect();
    if (linkIm) linkIm->setActive(false);
}

void Block::touched() {
    AnswerScript* board = AnswerScript::instance();
    if (!board) return;
    // A negative index turns into a huge unsigned value, so the single size test rejects it too.
    const auto i = static_cast<size_t>(index);
    if (i >= board->guess.size() || board->permanent[i] || board->pinned[i]) return;
    board->curIndex = index;
}

void Block::select() {
    if (isSelected) return;
    isSelected = true;
    if (highlight) highlight->color = kSelected;
    paintFace();
}

void Block::deselect() {
    if (!isSelected) return;
    isSelected = false;
    if (highlight) highlight->color = kDeselected;
    paintFace();
}

// The selected block is filled with the accent, its digit dark on it, so it reads at a glance (also
// under a tutorial's dim); the others keep the raised face and a white digit.
void Block::paintFace() {
    if (face) face->color = isSelected ? kSelected : palette::raised;
    if (currentNumber)
        if (auto* t = currentNumber->getComponentInChildren<Text>(true)) t->color = isSelected ? palette::bgTop : palette::text;
}

void Block::update() {
    AnswerScript* board = AnswerScript::instance();
    if (!board) return;
    const auto i = static_cast<size_t>(index);
    if (i >= board->guess.size()) return;

    if (linkIm && board->link && (board->link->index1 == index || board->link->index2 == index)) {
        const int other = board->link->index1 == index ? board->link->index2 : board->link->index1;
        // The lower of the two linked positions is A: for a link between 1 and 3, block 1 shows
        // "A" and block 3 shows "B".
        if (auto* t = linkIm->getComponentInChildren<Text>(true)) t->setText(other > index ? "A" : "B");
        linkIm->setActive(true);
    }

    const int g = board->guess[i];
    // Resetting dig to -1 matters here: without it, typing the same digit again after a clear
    // would look unchanged and no picture would be made.
    if (currentNumber && g == -1) {
        GameObject::destroy(currentNumber.get());
        currentNumber.reset();
        dig = -1;
    } else if (g >= 0 && g <= 9 && g != dig) {
        if (currentNumber) GameObject::destroy(currentNumber.get());
        GameObject* holder = digitHolder ? digitHolder.get() : gameObject();
        currentNumber = GameObject::instantiate(digit[static_cast<size_t>(g)], holder);
        dig = g;
        // The new picture has its own default colour, so it is painted again to suit a block that
        // is already selected.
        paintFace();
    }

    if (board->curIndex == index)
        select();
    else
        deselect();
}

GameObject* Block::makeDigit(GameObject* parent, int d) {
    auto* t = widgets::label(parent, "Digit", std::to_string(d), 120, true);
    return t->gameObject();
}

GameObject* Block::build(GameObject* parent, LevelControl* presenter, float w, float h) {
    auto* o = GameObject::create("Block", parent);
    o->rect.setBox(0, 0, w, h);

    // Link marker above the tile.
    auto* marker = widgets::panel(o, "LinkMarker", palette::text, 18);
    marker->rect.setBox(w / 2 - 26, 0, 52, 36);
    widgets::label(marker, "Text", "A", 30, true, palette::bgTop);

    // The tile takes the height left between marker and pin, with a gap of 6 above the pin: for h
    // = 240 that is 240 - 40 - 52 - 6 = 142.
    const float tileTop = 40, pinH = 52, tileH = h - tileTop - pinH - 6;
    auto* tile = GameObject::create("Tile", o);
    tile->rect.setBox(0, tileTop, w, tileH);
    // The ring fills the whole tile and the face is inset by 6 on each side, so the ring shows as
    // a border that carries the highlight colour.
    auto* ring = tile->addComponent<Image>();
    ring->radius = 26;
    auto* face = widgets::panel(tile, "Face", palette::raised, 21);
    face->rect.stretch(6, 6, 6, 6);
    auto* holder = GameObject::create("Digits", tile);
    auto* mark = widgets::label(tile, "Mark", "", 34, true);
    mark->gameObject()->rect.setBox(w - 44, 4, 40, 40);
    mark->gameObject()->setActive(false);
    auto* btn = tile->addComponent<Button>();

    auto* pinObj = GameObject::create("Pin", o);
    pinObj->rect.setBox(w / 2 - 40, h - pinH, 80, pinH);
    auto* pinBg = pinObj->addComponent<Image>();
    pinBg->color = palette::panel;
    pinBg->radius = pinH / 2;
    pinBg->borderColor = palette::border;
    pinBg->borderWidth = 2;
    pinObj->addComponent<Button>();
    auto* pinIcon = widgets::icon(pinObj, "Icon", "pin", palette::textDim);
    pinIcon->gameObject()->rect.stretch(22, 8, 22, 8);

    // The block's own references are set before it wakes, so it starts deselected and unmarked.
    o->setActive(false);
    auto* b = o->addComponent<Block>();
    b->highlight = ring;
    b->face = face->getComponent<Image>();
    b->linkIm = marker;
    b->digitHolder = holder;
    b->checkMark = mark;
    // The click handler tests this reference, so a press after the block is gone does nothing.
    Ref<Block> self(b);
    btn->onClick.add(b, [self] {
        if (self) self->touched();
    });
    auto* pin = pinObj->addComponent<Pin>(presenter);
    pin->icon = pinIcon;
    pin->background = pinBg;
    o->setActive(true);
    return o;
}

}  // namespace qv
