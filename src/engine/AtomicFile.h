#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv {

// Replaces `path` with `bytes` so that a crash or a power cut leaves either the old or the new file,
// never half of one: write a temporary file beside it (new, with `mode`), flush it to disk, rename it
// over the old one, then flush the folder so the rename itself is on disk.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode = 0644);
bool writeFileAtomically(const std::string& path, const std::string& text, mode_t mode = 0644);
// The whole file; empty when it can't be read or is larger than `maxBytes`.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t maxBytes = 64u << 20);
// At most the first `maxBytes` of the file, for formats whose readers stop at their own end marker;
// empty when it can't be read.
std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t maxBytes);
bool makeDirectories(const std::string& path);

}  // namespace qv
