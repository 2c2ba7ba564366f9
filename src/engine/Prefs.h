#pragma once
#include <string>

namespace qv {

// The persistent key-value store: int, float and text values in one JSON file in the data folder.
// Changes are written at the end of the frame they were made in (or at once by save()), atomically.
class Prefs {
public:
    // Reads the store from `path` (a missing file is an empty store; a damaged one is logged and treated
    // as empty).
    static void open(const std::string& path);
    static void close();

    static int getInt(const std::string& key, int def = 0);
    static float getFloat(const std::string& key, float def = 0);
    static std::string getString(const std::string& key, const std::string& def = "");
    static void setInt(const std::string& key, int v);
    static void setFloat(const std::string& key, float v);
    static void setString(const std::string& key, const std::string& v);
    static bool hasKey(const std::string& key);
    static void deleteKey(const std::string& key);
    static void deleteAll();
    static void save();
    // Writes pending changes, if any; the engine calls it once a frame.
    static void flush();
    // The stored value as JSON text ("null" when absent), for automation.
    static std::string dump(const std::string& key);
};

}  // namespace qv
