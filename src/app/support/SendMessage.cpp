#include "app/support/SendMessage.h"

#include <cstdio>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "platform/Deployment.h"
#include "game/sound/AudioManager.h"
#include "app/Links.h"
#include "game/popups/PopupManager.h"
#include "ui/Dropdown.h"
#include "ui/InputField.h"
#include "ui/KitButton.h"
#include "ui/Text.h"

namespace qv {

std::string SendMessage::MyEscapeURL(const std::string& url) {
    std::string out;
    out.reserve(url.size() * 3);
    for (unsigned char c : url) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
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
    return "mailto:" + address + "?subject=" + MyEscapeURL(subject) + "&body=" + MyEscapeURL(text);
}

void SendMessage::start() {
    if (Dropdown* d = myDropdown.get()) {
        listener_ = d->onValueChanged.add(this, [this](int) { myDropdownValueChangedHandler(myDropdown.get()); });
        listening_ = true;
        myDropdownValueChangedHandler(d);
    }
    if (!bt) bt = gameObject()->getComponentInChildren<KitButton>();
}

void SendMessage::myDropdownValueChangedHandler(Dropdown* target) {
    if (!target) return;
    const int i = target->value();
    title = i >= 0 && i < static_cast<int>(target->options.size()) ? target->options[i] : "";
}

void SendMessage::SetDropdownIndex(int index) {
    if (Dropdown* d = myDropdown.get()) d->setValue(index);
}

void SendMessage::Destroy() {
    if (!listening_) return;
    listening_ = false;
    if (Dropdown* d = myDropdown.get()) d->onValueChanged.remove(listener_);
}

bool SendMessage::subjectChosen() const { return !title.empty() && title.find(kPromptWord) == std::string::npos; }

void SendMessage::popup(const std::string& heading, const std::string& message, bool failure) {
    PopupManager::get()->showPopupWithCallbacks(failure ? "OKMessagePopup" : "InfoMessage", heading, message, {"OK"},
                                               {"OK"}, {[] {}}, -1);
}

std::string SendMessage::toAscii(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i++]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // One character, however many bytes it takes, is one "?"; a broken sequence ends where it breaks.
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c >= 0xE0 && c <= 0xEF) need = 2, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) need = 3, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        for (int k = 0; k < need && i < utf8.size(); ++k) {
            const auto n = static_cast<unsigned char>(utf8[i]);
            if (n < (k == 0 ? lo : 0x80) || n > (k == 0 ? hi : 0xBF)) break;
            ++i;
        }
        out += '?';
    }
    return out;
}

std::string SendMessage::wireMessage(const std::string& subject, const std::string& text, const std::string& email) {
    return toAscii("<T>" + subject + "<T><B>" + text + "<B><E>" + email + "<E>" + "<EOF>");
}

void SendMessage::lockSendButton(bool locked) {
    KitButton* b = bt.get();
    if (!b) return;
    b->interactable = !locked;
    if (Text* caption = b->gameObject()->getComponentInChildren<Text>())
        caption->setText(locked ? "SENDING…" : buttonText);
}

void SendMessage::Send() {
    if (sending) return;  // the first press is still on its way: one press, one message
    AudioManager::PlaySound("MenuClick");
    const std::string text = body ? body->text() : "";
    const std::string address = email ? email->text() : "";
    // Checked before any network work, so an unfinished form never reaches the server.
    if (text.empty() || address.empty() || !subjectChosen()) {
        popup("Fill in the fields", "Choose a subject, write your message and give your e-mail address.", false);
        return;
    }
    TcpClient* client = TcpClient::instance();
    if (!client) {
        popup("Sending failed", "This version of the game cannot reach the support server. Press E-MAIL to send "
              "your message from your mail app.", true);
        Debug::log("Failed To Find Server");
        Debug::log("No network client in this build");
        return;
    }
    sending = true;
    lockSendButton(true);
    TcpRequest request;
    request.host = Deployment::supportHost();
    request.port = static_cast<uint16_t>(Deployment::supportPort());
    request.bytes = wireMessage(title, text, address);
    request.maxReply = kMaxReply;
    request.limits = limits;
    Ref<SendMessage> self(this);
    client->exchange(std::move(request), [self](TcpResult result) {
        // The player may have left the screen meanwhile; the outcome then only goes to the log.
        if (SendMessage* form = self.get()) form->finishSend(result);
        else Debug::log(result.ok() && isAccepted(result.reply) ? "Success" : "Failed To send message");
    });
}

void SendMessage::finishSend(const TcpResult& result) {
    sending = false;
    lockSendButton(false);
    switch (result.failure) {
        case TcpResult::Failure::Lookup:
            popup("Sending failed", "The support server could not be found. Check your connection and try again, "
                  "or press E-MAIL to send your message from your mail app.", true);
            Debug::log("Failed To Find Server");
            Debug::log(result.error);
            return;
        case TcpResult::Failure::Connect:
        case TcpResult::Failure::Send:
        case TcpResult::Failure::Receive:
            popup("Sending failed", "Your message could not be sent. Check your connection and try again, or press "
                  "E-MAIL to send it from your mail app.", true);
            Debug::log("Failed To send message");
            return;
        case TcpResult::Failure::None:
            break;
    }
    if (isAccepted(result.reply)) {
        popup("Message sent", "Thank you! We will answer you by e-mail.", false);
        Debug::log("Success");
    } else {
        popup("Message not accepted", "The support server did not take your message. Please try again later, or "
              "press E-MAIL to send it from your mail app.", true);
        Debug::log("Failed");
    }
}

void SendMessage::SendEmail() {
    AudioManager::PlaySound("MenuClick");
    const std::string text = body ? body->text() : "";
    if (text.empty() || !subjectChosen()) {
        popup("Fill in the fields", "Choose a subject and write your message.", false);
        return;
    }
    const std::string link = mailLink(Links::get().supportEmail, title, text);
    if (link.empty()) {
        Debug::log("No support address set");
        popup("Not available", "There is no support address in this version of the game.", true);
        return;
    }
    Application::openURL(link);
    popup("Message ready", "Your mail app has the message. Send it from there.", false);
}

}  // namespace qv
