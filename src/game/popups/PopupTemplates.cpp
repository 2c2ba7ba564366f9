#include "game/popups/PopupTemplates.h"

#include <algorithm>
#include <map>

#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/NotificationCenter.h"
#include "ui/RichText.h"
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
// try, a gift, a favour, the daily challenge.
const Look kLooks[] = {
    {"OKMessagePopup", "globe", palette::danger},
    {"InfoMessage", "info", palette::accent},
    {"MatchInvite", "link", palette::accent},
    {"LoginError", "user", palette::danger},
    {"WatchAdTime Popup", "clock", palette::misplaced},
    {"WatchAdTries Popup", "heart", Color::rgb(0xFF6FB5)},
    {"DailyRewards", "gift", palette::coins},
    {"RateUS Popup", "star", palette::stars},
    {"DailyChallenge", "calendar", palette::accent},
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

// A tutorial card sits above or below what its step is about, never on it, and the dim leaves that
// element lit: four dim panels around it instead of one over everything. Re-placed every frame, since
// the screen may still move (the advert strip opening, a card scaling in).
class TutorialCardPlacement : public Component {
public:
    std::vector<Ref<GameObject>> keepInView;
    bool preferAbove = false;
    float height = 480;
    Ref<GameObject> dims[4];
    const char* kindName() const override { return "TutorialCardPlacement"; }

    void place() {
        GameObject* card = gameObject();
        Rect focus;
        bool any = false;
        for (auto& k : keepInView) {
            if (!k || !k->activeInHierarchy() || k->rect.world.w <= 0) continue;
            const Rect& w = k->rect.world;
            const Rect r{w.x - kPad, w.y - kPad, w.w + 2 * kPad, w.h + 2 * kPad};
            if (!any) {
                focus = r;
            } else {
                const float l = std::min(focus.x, r.x), t = std::min(focus.y, r.y);
                focus = {l, t, std::max(focus.x + focus.w, r.x + r.w) - l, std::max(focus.y + focus.h, r.y + r.h) - t};
            }
            any = true;
        }
        float top = kMiddle - height / 2;
        if (any) {
            const float above = focus.y - kGap - kMargin, below = kScreenH - (focus.y + focus.h) - kGap - kMargin;
            const bool fitsAbove = above >= height, fitsBelow = below >= height;
            const bool up = preferAbove ? (fitsAbove || (!fitsBelow && above > below)) : (fitsAbove && !fitsBelow) || (fitsAbove == fitsBelow && above > below);
            top = up ? std::max(kMargin, focus.y - kGap - height) : std::min(kScreenH - kMargin - height, focus.y + focus.h + kGap);
        }
        card->rect.setBox((kScreenW - kCardW) / 2, top, kCardW, height);
        // The dim around the lit element: above, below, left and right of it; over everything without one.
        const Rect none{0, kScreenH, kScreenW, 0};
        const Rect boxes[4] = {
            any ? Rect{0, 0, kScreenW, std::max(0.0f, focus.y)} : Rect{0, 0, kScreenW, kScreenH},
            any ? Rect{0, focus.y + focus.h, kScreenW, std::max(0.0f, kScreenH - focus.y - focus.h)} : none,
            any ? Rect{0, focus.y, std::max(0.0f, focus.x), focus.h} : none,
            any ? Rect{focus.x + focus.w, focus.y, std::max(0.0f, kScreenW - focus.x - focus.w), focus.h} : none};
        for (int i = 0; i < 4; ++i)
            if (dims[i]) dims[i]->rect.setBox(boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h);
    }

protected:
    void lateUpdate() override { place(); }

private:
    static constexpr float kScreenW = 1080, kScreenH = 1920, kCardW = 920;
    static constexpr float kPad = 14;     // the highlight ring's own margin
    static constexpr float kGap = 24, kMargin = 24;
    static constexpr float kMiddle = 855;  // with nothing to keep clear: over the history
};

size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The tutorial card: a small bulb badge beside the title, the message, SKIP and OK; as tall as its message.
void tutorialCard(GameObject* card, const NotificationRequest& req, bool preferAbove) {
    GameObject* root = card->parent();
    if (auto* dim = root ? root->getComponent<Image>() : nullptr) dim->color = Color::rgb(0x000000, 0);  // touches still caught
    auto* place = card->addComponent<TutorialCardPlacement>();
    for (int i = 0; i < 4 && root; ++i) {
        auto* d = GameObject::create("Dim", root);
        auto* img = d->addComponent<Image>();
        img->shape = Image::Shape::Solid;
        img->color = Color::rgb(0x000000, 64);
        img->raycastTarget = false;
        d->setAsFirstSibling();  // under the card
        place->dims[i] = d;
    }
    auto* b = widgets::panel(card, "Badge", palette::raised, 999);
    b->rect.setBox(36, 30, 96, 96);
    b->getComponent<Image>()->raycastTarget = false;
    widgets::icon(b, "Icon", "bulb", palette::accent)->gameObject()->rect.stretch(20, 20, 20, 20);
    if (auto* t = card->findChild("Title")) {
        t->rect.setBox(150, 30, 730, 96);
        if (auto* txt = t->getComponent<Text>()) txt->halign = HAlign::Left;
    }
    constexpr float kTop = 136, kBottom = 176, kLine = 58;
    constexpr size_t kPerLine = 30;  // characters of body text a line of the card holds, with room to spare
    const float lines = static_cast<float>(std::max<size_t>(2, (codePoints(plainText(req.message)) + kPerLine - 1) / kPerLine));
    if (auto* m = card->findChild("Message")) m->rect.stretch(48, kTop, 48, kBottom - 6);
    place->height = kTop + lines * kLine + kBottom;
    place->preferAbove = preferAbove;
    place->keepInView = req.keepInView;
    place->place();
}

// Placed where there is more room around what the step is about.
void tutorialMiddle(GameObject* card, const NotificationRequest& req) { tutorialCard(card, req, false); }

// Placed above what the step is about when it fits there (over the top bar and race, for the history).
void tutorialTop(GameObject* card, const NotificationRequest& req) { tutorialCard(card, req, true); }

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
