/*
 * Runs the support form: the dropdown's choice is copied into title, and both send buttons check
 * the fields before acting. SendEmail() builds a mail link from the subject and message and opens
 * it, while Send() ends in a popup pointing to the mail button. Results and complaints alike go
 * through popup(). start() attaches the dropdown listener and Destroy() detaches it.
 */
#include "shell/SendMessage.h"

#include <cstdio>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "shell/AudioManager.h"
#include "shell/Links.h"
#include "shell/PopupManager.h"
#include "ui/Dropdown.h"
#include "ui/InputField.h"
#include "ui/KitButton.h"

namespace qv {

std::string SendMessage::MyEscapeURL(const std::string& url) {
    std::string out;
    // Room for the worst case, where every byte becomes three characters.
    out.reserve(url.size() * 3);
    // Read as unsigned so bytes above 127 print as two digits: a UTF-8 "é" becomes "%C3%A9".
    for (unsigned char c : url) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
            // A percent sign, two digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string SendMessage::mailLink(const std::string& address, const std::string& subject, const std::string& text) {
    // The address is the deployment's; anything that would end it early makes it unusable.
    if (address.empty() || address.find_first_of("?&#\r\n ") != std::string::npos) return "";
    // Escaping keeps an "&" or a line break in the message from ending the body field; the address
    // goes in as it is.
    return "mailto:" + address + "?subject=" + MyEscapeURL(subject) + "&body=" + MyEscapeURL(text);
}

void SendMessage::start() {
    if (Dropdown* d = myDropdown.get()) {
        listener_ = d->onValueChanged.add(this, [this](int) { myDropdownValueChangedHandler(myDropdown.get()); });
        listening_ = true;
        // Called once by hand so title matches the entry already selected, without waiting for a
        // change.
        myDropdownValueChangedHandler(d);
    }
    if (!bt) bt = gameObject()->getComponentInChildren<KitButton>();
}

void SendMessage::myDropdownValueChangedHandler(Dropdown* target) {
    if (!target) return;
    const int i = target->value();
    // An index outside the options clears the title, which subjectChosen() then refuses.
    title = i >= 0 && i < static_cast<int>(target->options.size()) ? target->options[i] : "";
}

void SendMessage::SetDropdownIndex(int index) {
    if (Dropdown* d = myDropdown.get()) d->setValue(index);
}

void SendMessage::Destroy() {
    // The flag makes a repeated call do nothing, so calling this before onDestroy() does not
    // remove the listener twice.
    if (!listening_) return;
    listening_ = false;
    if (Dropdown* d = myDropdown.get()) d->onValueChanged.remove(listener_);
}

// The prompt word counts anywhere in the title and is case-sensitive: "How can we help?" is
// refused.
bool SendMessage::subjectChosen() const { return !title.empty() && title.find(kPromptWord) == std::string::npos; }

void SendMessage::popup(const std::string& heading, const std::string& message, bool failure) {
    PopupManager::get()->showPopupWithCalbacks(failure ? "OKMessagePopup" : "InfoMessage", heading, message, {"OK"},
                                               {"OK"}, {[] {}}, -1);
}

void SendMessage::Send() {
    AudioManager::PlaySound("MenuClick");
    const std::string text = body ? body->text() : "";
    const std::string address = email ? email->text() : "";
    if (text.empty() || address.empty() || !subjectChosen()) {
        popup("Fill in the fields", "Choose a subject, write your message and give your e-mail address.", false);
        return;
    }
    sending = true;
    Debug::log("Support messages cannot be sent from the game yet");
    popup("Not available yet",
          "Sending from the game is not available yet. Press E-MAIL to send your message from your mail app.", true);
    sending = false;
}

void SendMessage::SendEmail() {
    AudioManager::PlaySound("MenuClick");
    const std::string text = body ? body->text() : "";
    // Unlike Send(), this does not ask for the player's address, as the mail app supplies the
    // sender.
    if (text.empty() || !subjectChosen()) {
        popup("Fill in the fields", "Choose a subject and write your message.", false);
        return;
    }
    const std::string link = mailLink(Links::get().supportEmail, title, text);
    // mailLink() returns "" for an empty or unusable address, so both cases end in the same popup
    // and no link is opened.
    if (link.empty()) {
        Debug::log("No support address set");
        popup("Not available", "There is no support address in this version of the game.", true);
        return;
    }
    Application::openURL(link);
    popup("Message ready", "Your mail app has the message. Send it from there.", false);
}

}  // namespace qv
