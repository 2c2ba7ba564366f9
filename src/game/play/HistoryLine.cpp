#include "game/play/HistoryLine.h"

#include <vector>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "ui/Image.h"
#include "ui/Text.h"
#include "ui/Widgets.h"

namespace qv {

void HistoryLine::setHistoryLine(const std::string& num, int b, int k) {
    std::vector<Text*> texts;
    gameObject()->getComponentsInChildren<Text>(texts, true);
    if (texts.size() < 3) {
        Debug::logWarning("History line without three labels: " + gameObject()->name);
        return;
    }
    texts[0]->setText(num);
    texts[1]->setText(std::to_string(b));
    texts[2]->setText(std::to_string(k));
}

GameObject* HistoryLine::build(GameObject* parent, const std::string& name, float w, float h, float fontSize) {
    auto* o = widgets::panel(parent, name, palette::raised, h * 0.25f);
    o->rect.setBox(0, 0, w, h);
    auto place = [&](Text* t, float x0, float x1, HAlign a) {
        t->gameObject()->rect.setBox(w * x0, 0, w * (x1 - x0), h);
        t->halign = a;
        t->wrap = false;
    };
    // The three labels first, in the order setHistoryLine fills them; the glyphs after them.
    place(widgets::label(o, "Guess", "", fontSize, true), 0.05f, 0.55f, HAlign::Left);
    place(widgets::label(o, "Correct", "", fontSize * 0.9f, true, palette::correct), 0.675f, 0.8f, HAlign::Left);
    place(widgets::label(o, "Misplaced", "", fontSize * 0.9f, true, palette::misplaced), 0.895f, 1.0f, HAlign::Left);
    place(widgets::label(o, "CorrectGlyph", "●", fontSize * 0.8f, false, palette::correct), 0.6f, 0.66f, HAlign::Center);
    place(widgets::label(o, "MisplacedGlyph", "◐", fontSize * 0.8f, false, palette::misplaced), 0.82f, 0.88f, HAlign::Center);
    o->addComponent<HistoryLine>();
    return o;
}

void HistoryLine::markAsClue(GameObject* line) {
    if (!line || line->findChild("Clue")) return;
    const float w = line->rect.offsetMax.x - line->rect.offsetMin.x, h = line->rect.offsetMax.y - line->rect.offsetMin.y;
    if (auto* img = line->getComponent<Image>()) {
        img->color = palette::panel;
        img->borderColor = palette::accent.withAlpha(0.7f);
        img->borderWidth = 3;
    }
    // Between the longest guess and the counts.
    auto* tag = widgets::panel(line, "Clue", palette::accent, h * 0.2f);
    tag->rect.setBox(w * 0.44f, h * 0.25f, w * 0.13f, h * 0.5f);
    tag->getComponent<Image>()->raycastTarget = false;
    auto* t = widgets::label(tag, "Text", "CLUE", h * 0.3f, true, palette::bgTop);
    t->wrap = false;
}

}  // namespace qv
