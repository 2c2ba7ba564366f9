#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "game/profile/PlayerData.h"

namespace qv {

// The device's save file: one encoded PlayerData in "<dataDir>/QorvexData.dat".
class SaveFile {
public:
    static constexpr const char* kFileName = "QorvexData.dat";
    // A real record is a few kilobytes: no more than this is read, and a record must end within it.
    static constexpr size_t kMaxBytes = 1u << 20;
    // Damaged files set aside, newest kept: "QorvexData.dat.damaged-<date>".
    static constexpr const char* kDamagedMark = ".damaged-";
    static constexpr size_t kDamagedKept = 3;

    // Why a read gave nothing.
    enum class Problem {
        None,
        Missing,     // no file
        Unreadable,  // there, but it could not be opened or read (not a regular file, an I/O error)
        Damaged,     // read, but it holds no record
    };

    static std::string pathIn(const std::string& dataDir);

    // Replaces the file as a whole (temporary file beside it, flushed to disk, renamed over it), so
    // a crash or a full disk leaves the previous save intact. False, with a log line, on failure.
    static bool write(const std::string& path, const PlayerData& data);
    // Empty, with a log line, when the file is missing, unreadable or holds no record (`problem` says
    // which). Bytes after the record's end are ignored, however many, as files written in place by older
    // builds carry some.
    static std::optional<PlayerData> read(const std::string& path, Problem* problem = nullptr);
    // Moves a damaged file aside as "<path>.damaged-<local date and time>", so the next save doesn't
    // replace the only copy, and removes all but the newest kDamagedKept such copies. The new name, or
    // empty (logged) when the file could not be moved.
    static std::string keepDamaged(const std::string& path);
    // The copies kept beside `path`, oldest first.
    static std::vector<std::string> damagedCopies(const std::string& path);

    static bool saveIn(const std::string& dataDir, const PlayerData& data) { return write(pathIn(dataDir), data); }
    static std::optional<PlayerData> loadFrom(const std::string& dataDir) { return read(pathIn(dataDir)); }
};

}  // namespace qv
