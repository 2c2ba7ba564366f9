#pragma once
#include <string>
#include <vector>

#include "ui/Color.h"

namespace qv {

// What <sprite=N> in rich text draws: an icon of ours, in its own colour or the text's (content/sprites.json).
class SpriteTable {
public:
    struct Sprite {
        std::string icon;
        bool textColor = true;
        Color color;
    };
    // Reads the table; a missing or broken file (or entry) is logged and the built-in table is used.
    static SpriteTable load(const std::string& path);
    static SpriteTable builtIn();
    // Parses a table from JSON text; false (with a reason) when it is not a usable table.
    static bool parse(const std::string& json, SpriteTable& out, std::string* why);
    // Entry N, or null when there is none.
    const Sprite* get(int index) const;
    size_t size() const { return sprites_.size(); }

private:
    std::vector<Sprite> sprites_;
};

}  // namespace qv
