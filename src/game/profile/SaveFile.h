#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "game/profile/PlayerData.h"

namespace qv {

// The device's save file: one encoded PlayerData in "<dataDir>/QorvexData.dat".
class SaveFile {
public:
    static constexpr const char* kFileName = "QorvexData.dat";
    // A real record is a few kilobytes; anything far larger is not ours.
    static constexpr size_t kMaxBytes = 1u << 20;

    static std::string pathIn(const std::string& dataDir);

    // Replaces the file as a whole (temporary file beside it, flushed to disk, renamed over it), so
    // a crash or a full disk leaves the previous save intact. False, with a log line, on failure.
    static bool write(const std::string& path, const PlayerData& data);
    // Empty, with a log line, when the file is missing, too large or not a record. Bytes after the
    // record's end are ignored, as files written in place by older builds carry some.
    static std::optional<PlayerData> read(const std::string& path);

    static bool saveIn(const std::string& dataDir, const PlayerData& data) { return write(pathIn(dataDir), data); }
    static std::optional<PlayerData> loadFrom(const std::string& dataDir) { return read(pathIn(dataDir)); }
};

}  // namespace qv
