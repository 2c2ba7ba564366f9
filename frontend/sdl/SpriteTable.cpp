/*
 * Turns sprite numbers into an icon name and a colour, where the number is simply the position in
 * the JSON "sprites" array. load reads the file and passes its text to parse, and a failure in
 * either is logged and answered with the built-in table. A table therefore comes from one source
 * as a whole, with no mixing of file and built-in entries.
 */
#include "frontend/sdl/SpriteTable.h"

#include <nlohmann/json.hpp>

#include "engine/AtomicFile.h"
#include "engine/Debug.h"
#include "frontend/sdl/IconShapes.h"

namespace qv {

SpriteTable SpriteTable::builtIn() {
    SpriteTable t;
    // The order is the numbering: 0 is the coin and 3 the heart. The false is textColor, so these
    // icons keep their own palette colour.
    t.sprites_ = {{"coin", false, palette::coins}, {"medal", false, palette::medals}, {"star", false, palette::stars},
                  {"heart", false, palette::danger}};
    return t;
}

bool SpriteTable::parse(const std::string& text, SpriteTable& out, std::string* why) {
    auto fail = [why](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    // With exceptions turned off, malformed text gives a discarded value, which is tested next.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("sprites") || !j["sprites"].is_array()) return fail("no \"sprites\" list");
    // Entries gather in a local table, so a bad entry halfway leaves `out` as it was.
    SpriteTable t;
    for (size_t i = 0; i < j["sprites"].size(); ++i) {
        const auto& e = j["sprites"][i];
        const std::string at = "entry " + std::to_string(i) + ": ";
        if (!e.is_object() || !e.contains("icon") || !e["icon"].is_string()) return fail(at + "no icon name");
        Sprite s;
        s.icon = e["icon"].get<std::string>();
        if (icons::resolve(s.icon).empty()) return fail(at + "unknown icon '" + s.icon + "'");
        const std::string c = e.value("color", std::string("text"));
        if (c != "text") {
            auto parsed = Color::parse(c);
            if (!parsed) return fail(at + "bad colour '" + c + "'");
            s.textColor = false;
            s.color = *parsed;
        }
        t.sprites_.push_back(std::move(s));
    }
    out = std::move(t);
    return true;
}

SpriteTable SpriteTable::load(const std::string& path) {
    auto bytes = readWholeFile(path, 1 << 20);
    if (!bytes) {
        Debug::logWarning("Sprites: can't read " + path + "; using the built-in table");
        return builtIn();
    }
    SpriteTable t;
    std::string why;
    if (!parse(std::string(bytes->begin(), bytes->end()), t, &why)) {
        Debug::logWarning("Sprites: " + path + ": " + why + "; using the built-in table");
        return builtIn();
    }
    return t;
}

const SpriteTable::Sprite* SpriteTable::get(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= sprites_.size()) return nullptr;
    // The pointer goes into sprites_, so it lasts only as long as this table and its entries stay
    // put.
    return &sprites_[static_cast<size_t>(index)];
}

}  // namespace qv
