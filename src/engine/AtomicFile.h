#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// A file that only grows, one record at a time, for logs that must keep every record through a crash:
// each append is on disk when it returns true, and one that fails is taken back, so the file never holds
// half a record followed by another.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile() { close(); }

    // Opens an existing file to append after its first `size` bytes (whatever follows them, a record cut
    // off by a crash, is cut away).
    bool open(const std::string& path, uint64_t size);
    bool append(std::string_view bytes);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace qv
