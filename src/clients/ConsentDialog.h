#pragma once
#include <string>

#include "platform/ConsentKit.h"

namespace qv {

// The consent kit as a card of the game's own: one toggle per section, a "Done" button. Answers are
// kept in prefs under "Consent_<section id>" (1 yes, 0 no); an absent key is "not answered yet".
class ConsentDialog : public ConsentKit {
public:
    // Whether the consent rules apply to the player (a deployment setting; they do by default).
    bool rulesApply = true;

    bool consentRulesApply() const override { return rulesApply; }
    ConsentState state(const std::string& sectionId) const override;
    void show(const std::vector<ConsentSection>& sections, std::function<void()> closed) override;

    static std::string prefsKey(const std::string& sectionId) { return "Consent_" + sectionId; }
};

}  // namespace qv
