#include "scenes/SupportScene.h"

#include "scenes/MenuChrome.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "app/support/SendMessage.h"
#include "ui/Dropdown.h"
#include "ui/InputField.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

void fieldCaption(GameObject* parent, const std::string& name, const std::string& text, float y) {
    auto* t = widgets::label(parent, name, text, 40, true, palette::textDim);
    t->gameObject()->rect.setBox(40, y, 880, 60);
    t->halign = HAlign::Left;
}

InputField* field(GameObject* parent, const std::string& name, const std::string& placeholder, float y, float h) {
    auto* box = widgets::panel(parent, name, palette::raised, 20);
    box->rect.setBox(40, y, 920, h);
    auto* f = box->addComponent<InputField>();
    f->placeholder = placeholder;
    return f;
}

}  // namespace

const std::vector<std::string>& supportSubjects() {
    static const std::vector<std::string> s = {"How can we help?", "Bug report",        "Purchase problem",
                                               "Saved progress",   "Idea or feedback", "Other"};
    return s;
}

void buildSupportScene(const ScreenContext& ctx) {
    ctx.navigation();
    auto* root = widgets::screenRoot("Support");
    menu::topBar(root, "SUPPORT");

    auto* intro = widgets::label(root, "Intro", "Tell us what happened and we will answer by e-mail.", 40, false,
                                 palette::textDim);
    intro->gameObject()->rect.setBox(60, 210, 960, 110);

    auto* card = widgets::panel(root, "Form", palette::panel);
    card->rect.setBox(40, 340, 1000, 1300);
    auto* form = card->addComponent<SendMessage>();

    fieldCaption(card, "SubjectCaption", "Subject", 40);
    auto* ddObj = GameObject::create("Subject", card);
    ddObj->rect.setBox(40, 110, 920, 120);
    auto* dd = ddObj->addComponent<Dropdown>();
    dd->options = supportSubjects();
    form->myDropdown = dd;

    fieldCaption(card, "MessageCaption", "Message", 270);
    auto* body = field(card, "Message", "Write your message here", 340, 520);
    body->multiLine = true;
    body->characterLimit = 2000;
    form->body = body;

    fieldCaption(card, "EmailCaption", "Your e-mail", 900);
    auto* email = field(card, "Email", "name@example.com", 970, 120);
    email->content = InputField::Content::Email;
    email->characterLimit = 254;
    form->email = email;

    auto* mail = widgets::button(card, "SendEmail", "E-MAIL", false, 52);
    mail->gameObject()->rect.setBox(40, 1140, 440, 130);
    mail->onClick.add(form, [form] { form->SendEmail(); });
    auto* send = widgets::button(card, "Send", form->buttonText, true, 52);
    send->gameObject()->rect.setBox(520, 1140, 440, 130);
    send->onClick.add(form, [form] { form->Send(); });
    form->bt = send;
}

}  // namespace qv
