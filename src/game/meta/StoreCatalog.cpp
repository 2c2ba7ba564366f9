#include "game/meta/StoreCatalog.h"

#include <cmath>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "game/meta/Store.h"
#include "engine/Application.h"
#include "engine/AtomicFile.h"
#include "engine/Debug.h"

namespace qv {

namespace {
using nlohmann::json;

constexpr size_t kMaxName = 40, kMaxAbout = 60, kMaxFileBytes = 256 * 1024;
constexpr double kMaxMoney = 1000;
constexpr double kMaxCoins = 100000;

bool abilityNamed(const std::string& s, Abilities& out) {
    static const char* names[] = {"Reveal", "Scout", "Link", "Freeze", "Stall"};
    for (int i = 0; i < 5; ++i)
        if (s == names[i]) {
            out = static_cast<Abilities>(i);
            return true;
        }
    return false;
}

bool text(const json& j, const char* key, size_t max, std::string& out) {
    if (!j.contains(key) || !j[key].is_string()) return false;
    out = j[key].get<std::string>();
    return !out.empty() && out.size() <= max;
}

bool number(const json& j, const char* key, double lo, double hi, double& out) {
    if (!j.contains(key) || !j[key].is_number()) return false;
    out = j[key].get<double>();
    return std::isfinite(out) && out >= lo && out <= hi;
}
}  // namespace

StoreCatalog StoreCatalog::parse(const std::string& source, std::vector<std::string>& errors) {
    StoreCatalog c;
    json j = json::parse(source, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        errors.push_back("store: not a JSON object");
        return c;
    }
    if (j.contains("currency")) {
        std::string cur;
        if (text(j, "currency", 3, cur) && cur.size() == 3)
            c.currency = cur;
        else
            errors.push_back("store: \"currency\" must be a three-letter code");
    }
    const std::set<std::string> known = {Store::SMALL_PACK, Store::MEDIUM_PACK, Store::LARGE_PACK, Store::HUGE_PACK};
    std::set<std::string> seen;
    if (j.contains("packs") && j["packs"].is_array()) {
        int i = 0;
        for (const json& e : j["packs"]) {
            const std::string where = "store: pack " + std::to_string(i++);
            Pack p;
            if (!e.is_object() || !text(e, "id", kMaxName, p.id) || !known.count(p.id)) {
                errors.push_back(where + ": \"id\" must be one of the four coin packs");
                continue;
            }
            if (!seen.insert(p.id).second) {
                errors.push_back(where + ": \"" + p.id + "\" listed twice");
                continue;
            }
            if (!text(e, "name", kMaxName, p.name)) {
                errors.push_back(where + ": \"name\" must be a text of 1 to 40 characters");
                continue;
            }
            if (!number(e, "price", 0.01, kMaxMoney, p.price)) {
                errors.push_back(where + ": \"price\" must be from 0.01 to 1000");
                continue;
            }
            c.packs.push_back(p);
        }
    } else {
        errors.push_back("store: \"packs\" must be a list");
    }
    std::set<int> seenAbilities;
    if (j.contains("abilities") && j["abilities"].is_array()) {
        int i = 0;
        for (const json& e : j["abilities"]) {
            const std::string where = "store: ability item " + std::to_string(i++);
            AbilityItem a;
            std::string name;
            double amount = 0, price = 0;
            if (!e.is_object() || !text(e, "ability", kMaxName, name) || !abilityNamed(name, a.ability)) {
                errors.push_back(where + ": \"ability\" must be Reveal, Scout, Link, Freeze or Stall");
                continue;
            }
            if (!seenAbilities.insert(static_cast<int>(a.ability)).second) {
                errors.push_back(where + ": " + name + " listed twice");
                continue;
            }
            if (!text(e, "name", kMaxName, a.name)) a.name = name;
            if (e.contains("about") && !text(e, "about", kMaxAbout, a.about)) {
                errors.push_back(where + ": \"about\" must be a text of 1 to 60 characters");
                continue;
            }
            if (!number(e, "amount", 1, 99, amount) || amount != std::floor(amount)) {
                errors.push_back(where + ": \"amount\" must be a whole number from 1 to 99");
                continue;
            }
            if (!number(e, "price", 1, kMaxCoins, price)) {
                errors.push_back(where + ": \"price\" must be from 1 to 100000 coins");
                continue;
            }
            a.amount = static_cast<int>(amount);
            a.price = static_cast<float>(price);
            c.abilities.push_back(a);
        }
    } else {
        errors.push_back("store: \"abilities\" must be a list");
    }
    return c;
}

StoreCatalog StoreCatalog::loadFile(const std::string& path, std::vector<std::string>& errors) {
    auto bytes = readWholeFile(path, kMaxFileBytes);
    if (!bytes) {
        errors.push_back("store: can't read " + path);
        return {};
    }
    return parse(std::string(bytes->begin(), bytes->end()), errors);
}

StoreCatalog StoreCatalog::builtIn() {
    StoreCatalog c;
    c.packs = {{Store::SMALL_PACK, "Pouch", 0.99}, {Store::MEDIUM_PACK, "Bag", 2.99},
               {Store::LARGE_PACK, "Chest", 9.99}, {Store::HUGE_PACK, "Vault", 24.99}};
    c.abilities = {{Abilities::Reveal, "Reveal", "", 1, 60}, {Abilities::Scout, "Scout", "", 1, 40},
                   {Abilities::Link, "Link", "", 1, 40}, {Abilities::Freeze, "Freeze", "", 1, 50},
                   {Abilities::Stall, "Stall", "", 1, 40}};
    return c;
}

const StoreCatalog& StoreCatalog::get() {
    static const StoreCatalog c = [] {
        std::vector<std::string> errors;
        StoreCatalog loaded = loadFile(contentPath("store.json"), errors);
        for (const auto& e : errors) Debug::logWarning(e);
        if (loaded.packs.empty() && loaded.abilities.empty()) return builtIn();
        return loaded;
    }();
    return c;
}

const StoreCatalog::Pack* StoreCatalog::pack(const std::string& id) const {
    for (const Pack& p : packs)
        if (p.id == id) return &p;
    return nullptr;
}

std::string StoreCatalog::formatPrice(double amount, const std::string& currency) {
    char buf[32];
    if (currency == "JPY") {
        std::snprintf(buf, sizeof buf, "\u00A5%.0f", amount);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.2f", amount);
    const std::string n = buf;
    if (currency == "USD") return "$" + n;
    if (currency == "EUR") return "\u20AC" + n;
    if (currency == "GBP") return "\u00A3" + n;
    return n + " " + currency;
}

}  // namespace qv
