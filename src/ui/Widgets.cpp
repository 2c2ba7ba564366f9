#include "ui/Widgets.h"

#include "ui/LayoutGroup.h"

namespace qv::widgets {

GameObject* panel(GameObject* parent, const std::string& name, Color color, float radius) {
    auto* o = GameObject::create(name, parent);
    auto* img = o->addComponent<Image>();
    img->color = color;
    img->radius = radius;
    img->shape = radius > 0 ? Image::Shape::Rounded : Image::Shape::Solid;
    if (radius > 0) {
        img->borderColor = Color::lerp(color, palette::text, 0.12f);
        img->borderWidth = 2;
    }
    return o;
}

Text* label(GameObject* parent, const std::string& name, const std::string& text, float size, bool bold, Color color) {
    auto* o = GameObject::create(name, parent);
    auto* t = o->addComponent<Text>();
    t->setText(text);
    t->fontSize = size;
    t->bold = bold;
    t->color = color;
    return t;
}

KitButton* button(GameObject* parent, const std::string& name, const std::string& caption, bool primary, float fontSize) {
    auto* o = GameObject::create(name, parent);
    auto* img = o->addComponent<Image>();
    img->color = primary ? palette::accent : palette::raised;
    img->radius = 28;
    img->borderColor = Color::lerp(img->color, palette::text, 0.18f);
    img->borderWidth = 2;
    auto* b = o->addComponent<KitButton>();
    // Dark text on the light accent keeps the contrast readable.
    // A margin inside the edges: a long caption shrinks before it touches them.
    Text* t = label(o, "Text", caption, fontSize, true, primary ? palette::bgTop : palette::text);
    t->gameObject()->rect.stretch(18, 0, 18, 0);
    t->wrap = caption.find('\n') != std::string::npos;  // one line unless asked for more
    return b;
}

KitButton* iconButton(GameObject* parent, const std::string& name, const std::string& iconName, Color tint) {
    auto* o = GameObject::create(name, parent);
    auto* img = o->addComponent<Image>();
    img->color = palette::raised;
    img->radius = 999;
    img->borderColor = palette::border;
    img->borderWidth = 2;
    auto* b = o->addComponent<KitButton>();
    auto* i = icon(o, "Icon", iconName, tint);
    i->gameObject()->rect.stretch(22, 22, 22, 22);
    i->raycastTarget = false;
    return b;
}

Image* icon(GameObject* parent, const std::string& name, const std::string& iconName, Color tint) {
    auto* o = GameObject::create(name, parent);
    auto* img = o->addComponent<Image>();
    img->shape = Image::Shape::Icon;
    img->icon = iconName;
    img->color = tint;
    img->raycastTarget = false;
    return img;
}

GameObject* cardButtonRow(GameObject* card) {
    auto* row = GameObject::create("Buttons", card);
    row->rect.anchorMin = {0, 1};
    row->rect.anchorMax = {1, 1};
    row->rect.offsetMin = {40, -160};
    row->rect.offsetMax = {-40, -40};
    auto* lg = row->addComponent<LayoutGroup>();
    lg->kind = LayoutGroup::Kind::Row;
    lg->spacing = 30;
    return row;
}

GameObject* screenRoot(const std::string& name) {
    auto* o = GameObject::create(name);
    auto* bg = o->addComponent<Image>();
    bg->shape = Image::Shape::Solid;
    bg->color = palette::bgTop;
    bg->gradientBottom = palette::bgBottom;
    return o;
}

}  // namespace qv::widgets
