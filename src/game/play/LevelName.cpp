#include "game/play/LevelName.h"

#include <cctype>

#include "game/rules/LevelManager.h"
#include "ui/Text.h"

namespace qv {

void LevelName::onEnable() {
    Text* t = getComponent<Text>();
    const auto& level = LevelManager::currentLevel;
    if (!t || !level) return;
    std::string s = level->levelName;
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    t->setText(s);
}

}  // namespace qv
