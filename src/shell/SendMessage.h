#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Ref.h"

namespace qv {

class Dropdown;
class InputField;
class KitButton;

// The support form's controller: a subject from the list, the message and the player's address.
// The mail button hands subject and message to the device's mail app; sending straight to the support
// server is not in this build, so the send button says so (after the same checks of the fields).
class SendMessage : public Component {
public:
    Ref<Dropdown> myDropdown;
    std::string title;
    Ref<InputField> body, email;
    std::string buttonText = "SEND";
    Ref<KitButton> bt;
    bool sending = false;

    // The list's first entry asks the player to choose; a subject with this word is no subject yet.
    static constexpr const char* kPromptWord = "How";

    void Send();
    void SendEmail();
    // Web escaping for a mail link: every byte but letters, digits and "-_." becomes "%" and two
    // hexadecimal digits, a space becomes "%20" (so "+" is "%2B").
    static std::string MyEscapeURL(const std::string& url);
    // The mail link for a subject and message, or "" when the support address is not set.
    static std::string mailLink(const std::string& address, const std::string& subject, const std::string& text);
    void myDropdownValueChangedHandler(Dropdown* target);
    void SetDropdownIndex(int index);
    void Destroy();
    const char* kindName() const override { return "SendMessage"; }

protected:
    void start() override;
    void onDestroy() override { Destroy(); }

private:
    void popup(const std::string& title, const std::string& message, bool failure);
    bool subjectChosen() const;
    Event<int>::Id listener_ = 0;
    bool listening_ = false;
};

}  // namespace qv
