#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace qv {

// The player's answer for one consent section.
enum class ConsentState { Unknown, No, Yes };

// One section of a consent dialog: a title, a description and a toggle.
struct ConsentSection {
    std::string id;
    std::string title;
    std::string description;
    bool initialValue = true;
};

// The consent-dialog kit for personalised adverts. It keeps the player's answers between runs.
class ConsentKit : public ServiceSlot<ConsentKit> {
public:
    virtual ~ConsentKit() = default;

    // Whether the consent rules for personalised adverts apply to this player.
    virtual bool consentRulesApply() const = 0;
    virtual ConsentState state(const std::string& sectionId) const = 0;
    // Shows a dialog with these sections; `closed` runs on the main loop once the player has closed it
    // and the answers are stored.
    virtual void show(const std::vector<ConsentSection>& sections, std::function<void()> closed) = 0;
};

}  // namespace qv
