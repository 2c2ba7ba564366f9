#pragma once
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/RectTransform.h"

namespace qv {

class GameObject;
class Image;
class Text;

// One digit block of the secret-number chooser: shows a digit and toggles its selection when tapped.
class InputBlock : public Component {
public:
    int index = -1;
    bool isSelected = false;
    Ref<Text> numberText;
    Ref<Image> highlight;  // coloured while selected
    // onBlockTouched(index, position): position is the block's centre on the canvas.
    Event<int, Vec2> _blockTouchedCallback;
    Event<> _miniNumpadHideCallback;

    // Shows `digit` when `ind` is this block's index.
    void setDigit(int ind, int digit);
    // A tap: deselects and asks for the pad to close, or selects and reports the touch.
    void blockTouched();
    // Selects this block and reports it when `ind` is its index; deselects it otherwise.
    void selectionChanged(int ind);
    // Deselects unless `ind` is this block's index.
    void hide(int ind);
    Vec2 position() const;

    // A block in the house look (a tap on it calls blockTouched).
    static GameObject* build(GameObject* parent, const std::string& name, float w, float h);
    const char* kindName() const override { return "InputBlock"; }

private:
    void setSelected(bool on);
};

}  // namespace qv
