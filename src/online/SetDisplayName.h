#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "game/rules/LevelEnums.h"

namespace qv {

class Text;

// A name label of the duel screen: the signed-in player's name, or the opponent's — a person's display
// name, or a nickname for the robot stand-in.
class SetDisplayName : public Component {
public:
    Ref<Text> displayname;
    PlayerType playerType = PlayerType::Player;
    // The robot's nicknames; the screen fills them from content/robot_names.json (robotNames()).
    std::vector<std::string> names;

    // The nickname list of this deployment, read once; empty (logged) when the file is missing or bad.
    static const std::vector<std::string>& robotNames();
    // Parses {"names": [...]}: lower-case letters only, others are skipped.
    static std::vector<std::string> parseNames(const std::string& json);
    const char* kindName() const override { return "SetDisplayName"; }

protected:
    void start() override;
};

}  // namespace qv
