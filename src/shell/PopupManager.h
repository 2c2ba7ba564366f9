#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"

namespace qv {

// The shared popup presenter: shows notification templates by name with a title, a message and buttons.
class PopupManager : public Component {
public:
    static inline Ref<PopupManager> pm;
    // The presenter, created (and kept across screens) on first use.
    static PopupManager* get();

    // Button j runs actions[j]; a lifetime of -1 keeps the popup until a button closes it.
    void showPopupWithCalbacks(const std::string& popupName, const std::string& title, const std::string& message,
                               const std::vector<std::string>& buttonNames, const std::vector<std::string>& buttonText,
                               const std::vector<std::function<void()>>& actions, float lifetime);
    const char* kindName() const override { return "PopupManager"; }

protected:
    void awake() override;
};

}  // namespace qv
