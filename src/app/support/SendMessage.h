#pragma once
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Ref.h"
#include "platform/TcpClient.h"

namespace qv {

class Dropdown;
class InputField;
class KitButton;

// The support form's controller: a subject from the list, the message and the player's address.
// The send button delivers them to the support server over one TCP connection, off the main loop, and
// shows the outcome when the answer (or its absence) is known; the mail button hands subject and message
// to the device's mail app instead.
class SendMessage : public Component {
public:
    Ref<Dropdown> myDropdown;
    std::string title;
    Ref<InputField> body, email;
    std::string buttonText = "SEND";
    Ref<KitButton> bt;
    bool sending = false;
    // Limits of the look-up, the connection and the reply; the screen never waits on the network.
    TcpLimits limits;

    // The list's first entry asks the player to choose; a subject with this word is no subject yet.
    static constexpr const char* kPromptWord = "How";
    static constexpr const char* kAccepted = "Success";
    static constexpr size_t kMaxReply = 1024;

    // Starts sending the form to the support server; a press while a message is on its way does nothing.
    void Send();
    // The bytes of one message: "<T>" subject "<T><B>" text "<B><E>" e-mail "<E><EOF>", texts as typed.
    static std::string wireMessage(const std::string& subject, const std::string& text, const std::string& email);
    // UTF-8 text as ASCII: each character outside ASCII (a whole multi-byte sequence) becomes one "?".
    static std::string toAscii(std::string_view utf8);
    // Only this exact reply means the server took the message.
    static bool isAccepted(const std::string& reply) { return reply == kAccepted; }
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
    void finishSend(const TcpResult& result);
    void lockSendButton(bool locked);
    bool subjectChosen() const;
    Event<int>::Id listener_ = 0;
    bool listening_ = false;
};

}  // namespace qv
