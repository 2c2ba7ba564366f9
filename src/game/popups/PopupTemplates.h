#pragma once
#include <string>
#include <vector>

#include "ui/NotificationCenter.h"

namespace qv {

// The looks of the notification templates the game shows by name: each card gets a round badge with an
// icon that says what kind of message it is. Tutorial cards dim the screen less, sit above or below the
// elements of their request's keepInView and leave those undimmed, so what a step points at stays in view.
class PopupTemplates {
public:
    // Registers every template with the notification center. Safe to call again.
    static void registerAll();
    // Every template the game shows, and those a tutorial step may name.
    static const std::vector<std::string>& names();
    static const std::vector<std::string>& tutorialNames();
    // Adds what a template's card holds beyond its look (the daily reward's draw); runs after the look.
    static void setContent(const std::string& name, NotificationCenter::Template content);
};

}  // namespace qv
