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
    // What is wrong with the entries before any service sees them, or "": the same checks and words
    // for every service behind the dialog.
    static std::string entryProblem(const std::string& name, const std::string& email);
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
    // An entry changed: a message about the entries goes once they are right (or says what is still wrong).
    void recheck();
    Submit submit_;
    std::function<void()> cancelled_;
    bool answered_ = false;
};

}  // namespace qv
