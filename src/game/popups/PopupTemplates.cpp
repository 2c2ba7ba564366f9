#include "game/popups/PopupTemplates.h"

#include <map>

#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/NotificationCenter.h"
#include "ui/Text.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

struct Look {
    const char* name;
    const char* icon;
    Color tint;
};

// One badge per kind of message: a lost connection, a note, company, the account, more time, another
// try, a gift, a favour.
const Look kLooks[] = {
    {"OKMessagePopup", "globe", palette::danger},
    {"InfoMessage", "info", palette::accent},
    {"MatchInvite", "link", palette::accent},
    {"LoginError", "user", palette::danger},
    {"WatchAdTime Popup", "clock", palette::misplaced},
    {"WatchAdTries Popup", "heart", Color::rgb(0xFF6FB5)},
    {"DailyRewards", "gift", palette::coins},
    {"RateUS Popup", "star", palette::stars},
};

// A round badge straddling the card's top edge, and the title moved down to clear it.
void badge(GameObject* card, const std::string& icon, Color tint, bool titled = true) {
    auto* b = widgets::panel(card, "Badge", palette::raised, 999);
    b->rect.setBox(385, -75, 150, 150);
    auto* img = b->getComponent<Image>();
    img->borderColor = tint;
    img->borderWidth = 6;
    img->raycastTarget = false;
    widgets::icon(b, "Icon", icon, tint)->gameObject()->rect.stretch(34, 34, 34, 34);
    if (auto* t = card->findChild("Title")) t->rect.setBox(40, 84, 840, 100);
    if (auto* m = card->findChild("Message")) {
        const RectTransform old = m->rect;
        m->rect.offsetMin.y = titled ? 190 : 100;  // an untitled offer uses the title's room
        m->rect.offsetMax.y = old.offsetMax.y;
    }
}

void lightenDim(GameObject* card) {
    if (auto* root = card->parent())
        if (auto* dim = root->getComponent<Image>()) dim->color = Color::rgb(0x000000, 64);
}

// Tutorial card over the history area (y 520-1180), leaving the board and number pad in view.
void tutorialMiddle(GameObject* card, const NotificationRequest&) {
    lightenDim(card);
    card->rect.anchorAt(0.5f, 0, 920, 600, 0, 855);
    badge(card, "bulb", palette::accent);
    if (auto* m = card->findChild("Message")) m->rect.stretch(48, 190, 48, 180);
}

// Tutorial card over the top bar and race area (y 0-520), leaving the history in view.
void tutorialTop(GameObject* card, const NotificationRequest&) {
    lightenDim(card);
    card->rect.anchorAt(0.5f, 0, 920, 480, 0, 265);
    auto* b = widgets::panel(card, "Badge", palette::raised, 999);
    b->rect.setBox(36, 30, 96, 96);
    b->getComponent<Image>()->raycastTarget = false;
    widgets::icon(b, "Icon", "bulb", palette::accent)->gameObject()->rect.stretch(20, 20, 20, 20);
    if (auto* t = card->findChild("Title")) {
        t->rect.setBox(150, 30, 730, 96);
        if (auto* txt = t->getComponent<Text>()) txt->halign = HAlign::Left;
    }
    if (auto* m = card->findChild("Message")) m->rect.stretch(48, 136, 48, 170);
}

std::map<std::string, NotificationCenter::Template>& contents() {
    static std::map<std::string, NotificationCenter::Template> c;
    return c;
}

}  // namespace

void PopupTemplates::setContent(const std::string& name, NotificationCenter::Template content) {
    contents()[name] = std::move(content);
}

const std::vector<std::string>& PopupTemplates::tutorialNames() {
    static const std::vector<std::string> n = {"TutorialPopup", "TutorialPopupTop"};
    return n;
}

const std::vector<std::string>& PopupTemplates::names() {
    static const std::vector<std::string> n = [] {
        std::vector<std::string> v;
        for (const Look& l : kLooks) v.push_back(l.name);
        for (const auto& t : tutorialNames()) v.push_back(t);
        return v;
    }();
    return n;
}

void PopupTemplates::registerAll() {
    for (const Look& l : kLooks) {
        const std::string icon = l.icon;
        const Color tint = l.tint;
        const std::string name = l.name;
        NotificationCenter::registerTemplate(l.name, [icon, tint, name](GameObject* card, const NotificationRequest& req) {
            badge(card, icon, tint, !req.title.empty());
            if (auto it = contents().find(name); it != contents().end() && it->second) it->second(card, req);
        });
    }
    NotificationCenter::registerTemplate("TutorialPopup", tutorialMiddle);
    NotificationCenter::registerTemplate("TutorialPopupTop", tutorialTop);
}

}  // namespace qv
