#pragma once
#include "economy/DailyEvents.h"
#include "engine/Prefs.h"

namespace qv::test {

// The main menu offers the daily reward and, from the third visit, the rate prompt; tests of other menu
// behaviour start as a player who has had today's reward and answered the prompt.
inline void quietMainMenu() {
    Prefs::setString(DailyEvents::LAST_REWARD, DailyEvents::formatDate(DailyEvents::currentDate()));
    Prefs::setInt(DailyEvents::GAME_RATED, 1);
}

}  // namespace qv::test
