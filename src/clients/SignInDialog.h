#pragma once
#include <functional>
#include <string>

#include "engine/Component.h"
#include "ui/InputField.h"
#include "ui/Text.h"

namespace qv {

// The embedded game service's first-start dialog: a player name and an optional e-mail address.
// Elements: "SignInDialog" (the root), "PlayerName", "Email", "SignInError", "SignInOk", "SignInCancel".
class SignInDialog : public Component {
public:
    // Takes the entries; returns "" when they were accepted (the dialog then closes) or a message to show.
    using Submit = std::function<std::string(const std::string& name, const std::string& email)>;

    static SignInDialog* show(Submit submit, std::function<void()> cancelled);
    // The dialog on show, or null.
    static SignInDialog* current();

    void confirm();
    void cancel();
    // Closes without answering (the client signs out meanwhile, say).
    void dismiss();

    Ref<InputField> playerName;
    Ref<InputField> email;
    Ref<Text> error;
    const char* kindName() const override { return "SignInDialog"; }

private:
    Submit submit_;
    std::function<void()> cancelled_;
    bool answered_ = false;
};

}  // namespace qv
