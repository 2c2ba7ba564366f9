#include "engine/Prefs.h"

#include <nlohmann/json.hpp>

#include "engine/AtomicFile.h"
#include "engine/Debug.h"

namespace qv {

namespace {
struct PrefsState {
    std::string path;
    nlohmann::json values = nlohmann::json::object();
    bool dirty = false;
};
PrefsState& st() {
    static PrefsState s;
    return s;
}
void touch() { st().dirty = true; }
}  // namespace

void Prefs::open(const std::string& path) {
    auto& s = st();
    s.path = path;
    s.values = nlohmann::json::object();
    s.dirty = false;
    auto bytes = readWholeFile(path, 4u << 20);
    if (!bytes) return;
    auto parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        Debug::logWarning("Settings file " + path + " is damaged; starting with empty settings");
        return;
    }
    // Keep only the value kinds the store knows, so a hand-edited file can't confuse readers.
    for (auto& [k, v] : parsed.items())
        if (v.is_number() || v.is_string()) s.values[k] = v;
}

void Prefs::close() {
    flush();
    st().path.clear();
    st().values = nlohmann::json::object();
}

int Prefs::getInt(const std::string& key, int def) {
    auto& v = st().values;
    auto it = v.find(key);
    if (it == v.end() || !it->is_number_integer()) return def;
    return it->get<int>();
}

float Prefs::getFloat(const std::string& key, float def) {
    auto& v = st().values;
    auto it = v.find(key);
    if (it == v.end() || !it->is_number_float()) return def;
    return it->get<float>();
}

std::string Prefs::getString(const std::string& key, const std::string& def) {
    auto& v = st().values;
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return def;
    return it->get<std::string>();
}

void Prefs::setInt(const std::string& key, int v) {
    st().values[key] = v;
    touch();
}
void Prefs::setFloat(const std::string& key, float v) {
    st().values[key] = static_cast<double>(v);
    touch();
}
void Prefs::setString(const std::string& key, const std::string& v) {
    st().values[key] = v;
    touch();
}
bool Prefs::hasKey(const std::string& key) { return st().values.contains(key); }
void Prefs::deleteKey(const std::string& key) {
    if (st().values.erase(key)) touch();
}
void Prefs::deleteAll() {
    st().values = nlohmann::json::object();
    touch();
}

void Prefs::save() {
    auto& s = st();
    s.dirty = false;
    if (s.path.empty()) return;
    writeFileAtomically(s.path, s.values.dump(2) + "\n");
}

void Prefs::flush() {
    if (st().dirty) save();
}

std::string Prefs::dump(const std::string& key) {
    auto& v = st().values;
    auto it = v.find(key);
    return it == v.end() ? "null" : it->dump();
}

}  // namespace qv
