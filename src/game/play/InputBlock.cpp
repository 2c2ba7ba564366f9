#include "game/play/InputBlock.h"

#include "game/play/Block.h"
#include "engine/GameObject.h"
#include "ui/Image.h"
#include "ui/Selectable.h"
#include "ui/Text.h"
#include "ui/Widgets.h"

namespace qv {

void InputBlock::setSelected(bool on) {
    isSelected = on;
    if (highlight) highlight->color = on ? Block::kSelected : Block::kDeselected;
}

Vec2 InputBlock::position() const { return gameObject()->rect.world.center(); }

void InputBlock::setDigit(int ind, int digit) {
    if (ind != index || !numberText) return;
    numberText->setText(std::to_string(digit));
}

void InputBlock::blockTouched() {
    if (isSelected) {
        setSelected(false);
        _miniNumpadHideCallback.invoke();
    } else {
        setSelected(true);
        _blockTouchedCallback.invoke(index, position());
    }
}

void InputBlock::selectionChanged(int ind) {
    if (ind == index) {
        setSelected(true);
        _blockTouchedCallback.invoke(ind, position());
    } else {
        setSelected(false);
    }
}

void InputBlock::hide(int ind) {
    if (ind != index) setSelected(false);
}

GameObject* InputBlock::build(GameObject* parent, const std::string& name, float w, float h) {
    auto* o = GameObject::create(name, parent);
    o->rect.setBox(0, 0, w, h);
    auto* ring = o->addComponent<Image>();
    ring->radius = 22;
    ring->color = Block::kDeselected;
    auto* face = widgets::panel(o, "Face", palette::raised, 18);
    face->rect.stretch(5, 5, 5, 5);
    auto* t = widgets::label(o, "Digit", "", h * 0.6f, true);
    auto* btn = o->addComponent<Button>();
    auto* ib = o->addComponent<InputBlock>();
    ib->numberText = t;
    ib->highlight = ring;
    Ref<InputBlock> self(ib);
    btn->onClick.add(ib, [self] {
        if (self) self->blockTouched();
    });
    return o;
}

}  // namespace qv
