#include "game/profile/SaveFile.h"

#include <filesystem>
#include <system_error>

#include "engine/AtomicFile.h"
#include "engine/Debug.h"
#include "game/profile/nrbf/PlayerDataReader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"

namespace qv {

std::string SaveFile::pathIn(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / kFileName).string();
}

bool SaveFile::write(const std::string& path, const PlayerData& data) {
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) makeDirectories(parent.string());
    if (!writeFileAtomically(path, encodePlayerData(data))) {
        Debug::log("Save file not written: " + path);
        return false;
    }
    return true;
}

std::optional<PlayerData> SaveFile::read(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        Debug::log("No save file at " + path);
        return std::nullopt;
    }
    auto bytes = readWholeFile(path, kMaxBytes);
    if (!bytes) {
        Debug::log("Save file could not be read: " + path);
        return std::nullopt;
    }
    auto data = decodePlayerData(*bytes);
    if (!data) Debug::log("Save file holds no readable record: " + path);
    return data;
}

}  // namespace qv
