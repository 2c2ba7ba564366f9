/*
 * Keeps one encoded PlayerData on disk and sets aside files that no longer decode. Saving encodes
 * the record and hands the bytes to an atomic file write; loading reads a bounded start of the
 * file and decodes it, sorting failures into missing, unreadable and damaged. That split drives
 * the recovery step: Player::load calls keepDamaged for a damaged file alone, before a later save
 * can replace it. No state is held between calls, so the path ties the operations together.
 */
#include "game/profile/SaveFile.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/AtomicFile.h"
#include "engine/Debug.h"
#include "game/profile/nrbf/PlayerDataReader.h"
#include "game/profile/nrbf/PlayerDataWriter.h"

namespace qv {

namespace fs = std::filesystem;

std::string SaveFile::pathIn(const std::string& dataDir) {
    return (fs::path(dataDir) / kFileName).string();
}

bool SaveFile::write(const std::string& path, const PlayerData& data) {
    auto parent = fs::path(path).parent_path();
    // A bare file name has an empty parent and needs no directory.
    if (!parent.empty()) makeDirectories(parent.string());
    if (!writeFileAtomically(path, encodePlayerData(data))) {
        Debug::log("Save file not written: " + path);
        return false;
    }
    return true;
}

std::optional<PlayerData> SaveFile::read(const std::string& path, Problem* problem) {
    // Passes the reason on if the caller asked for one, and yields the empty result in the same
    // step.
    auto said = [&](Problem p) {
        if (problem) *problem = p;
        return std::nullopt;
    };
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) {
        Debug::log("No save file at " + path);
        return said(Problem::Missing);
    }
    // Only the start is read: the record ends within it, and whatever follows is ignored anyway.
    auto bytes = fs::is_regular_file(status) ? readFileStart(path, kMaxBytes) : std::nullopt;
    if (!bytes) {
        Debug::log("Save file could not be read: " + path);
        // Kept apart from Damaged, so a file that merely failed to open is not moved aside by the
        // profile.
        return said(Problem::Unreadable);
    }
    auto data = decodePlayerData(*bytes);
    if (!data) {
        Debug::log("Save file holds no readable record: " + path);
        return said(Problem::Damaged);
    }
    if (problem) *problem = Problem::None;
    return data;
}

std::vector<std::string> SaveFile::damagedCopies(const std::string& path) {
    const fs::path p(path);
    const std::string prefix = p.filename().string() + kDamagedMark;
    std::vector<std::string> out;
    // The error_code overloads turn a missing directory into an empty list instead of an
    // exception.
    std::error_code ec;
    const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path().string());
    // The dates are fixed-width, so name order is age order.
    std::sort(out.begin(), out.end());
    return out;
}

std::string SaveFile::keepDamaged(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d-%H%M%S", &local);
    const std::string base = path + kDamagedMark + date;
    std::string kept = base;
    std::error_code ec;
    // Two damaged files within one second get the same date, so the later one takes the suffix -2,
    // then -3.
    for (int n = 2; fs::exists(kept, ec); ++n) kept = base + "-" + std::to_string(n);
    fs::rename(path, kept, ec);
    if (ec) {
        Debug::logWarning("Damaged save file could not be set aside (" + ec.message() + "): " + path);
        return {};
    }
    Debug::log("Damaged save file kept as " + kept);
    // The one just kept stays whatever its name (a clock set back); the oldest others make room.
    auto copies = damagedCopies(path);
    std::erase(copies, kept);
    // With 4 others, i + 3 < 5 holds for 0 and 1: the two oldest go and two stay beside the new
    // one. With 2 or fewer nothing is removed, and the sums avoid subtracting below zero in
    // size_t.
    for (size_t i = 0; i + kDamagedKept < copies.size() + 1; ++i) {
        fs::remove(copies[i], ec);
        if (!ec) Debug::log("Old damaged save file removed: " + copies[i]);
    }
    return kept;
}

}  // namespace qv
