#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

// Replaces `path` with `bytes` so that a crash leaves either the old or the new file, never half of one:
// write a temporary file beside it, flush it to disk, then rename it over the old one.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
bool writeFileAtomically(const std::string& path, const std::string& text);
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t maxBytes = 64u << 20);
bool makeDirectories(const std::string& path);

}  // namespace qv
