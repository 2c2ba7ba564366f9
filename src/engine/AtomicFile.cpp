/*
 * Writes files so that they survive a crash, and reads them with a size limit. Replacing a file
 * goes through a temporary file, a flush, a rename and a flush of the folder, and a failure at any
 * of these steps is logged and returned as false. AppendFile instead grows one open file and
 * remembers the length known to be on disk, which is where it cuts back to when an append fails.
 */
#include "engine/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/Debug.h"

namespace qv {

namespace {
// A rename is only durable once the folder holding both names is flushed too.
bool syncFolderOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare name such as "a.dat" has no parent part; its folder is the current one.
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Debug::logWarning("Couldn't open the folder " + dir + " to flush it: " + std::strerror(errno));
        return false;
    }
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        Debug::logWarning("Couldn't flush the folder " + dir + ": " + std::strerror(err));
        return false;
    }
    return true;
}

enum class Read { Whole, Start };

// Reads in blocks of up to 8192 bytes and checks the limit before adding each one. With a limit of
// 10000 and a longer file, the first block fits and the second would pass it: Start takes 1808
// more bytes and stops, Whole gives up with nullopt. A file of exactly the limit is accepted by
// both.
std::optional<std::vector<uint8_t>> readUpTo(const std::string& path, size_t maxBytes, Read how) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> out;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > maxBytes) {
            if (how == Read::Start) {
                out.insert(out.end(), buf, buf + (maxBytes - out.size()));
                break;
            }
            std::fclose(f);
            Debug::logWarning(path + " is larger than " + std::to_string(maxBytes) + " bytes; not read");
            return std::nullopt;
        }
        out.insert(out.end(), buf, buf + n);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked while the stream is still open.
    const bool err = std::ferror(f);
    std::fclose(f);
    if (err) return std::nullopt;
    return out;
}
}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
    const std::string tmp = path + ".tmp";
    // Made anew (not reused from an earlier crash) so it has `mode` from its first byte on.
    ::unlink(tmp.c_str());
    // O_EXCL makes the open fail if the name exists again after the unlink, rather than write into
    // a file made by someone else.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        Debug::logWarning("Couldn't write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the data, so each turn carries on from what is done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Debug::logWarning("Couldn't write " + tmp + ": " + std::strerror(errno));
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Debug::logWarning("Couldn't flush " + tmp + ": " + std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    // The temporary file is in the same folder, so the rename stays on one file system and
    // replaces the old file in one step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        Debug::logWarning("Couldn't replace " + path + ": " + std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    // The new file is in place but may not survive a power cut yet: say so, the next write tries again.
    return syncFolderOf(path);
}

bool writeFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
    return writeFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, size_t maxBytes) {
    return readUpTo(path, maxBytes, Read::Whole);
}

std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t maxBytes) {
    return readUpTo(path, maxBytes, Read::Start);
}

bool makeDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Judged by the error code, because create_directories also returns false when the folder
    // already exists.
    return !ec;
}

bool AppendFile::open(const std::string& path, uint64_t size) {
    close();
    // There is no O_CREAT, so a missing file is a failure.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        Debug::logWarning("Couldn't open " + path + " to append: " + std::strerror(errno));
        return false;
    }
    // With size 120, a file of 150 bytes loses its last 30. The size must not exceed the file's
    // length, since ftruncate would fill the gap with zero bytes.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) {
        Debug::logWarning("Couldn't open " + path + " to append: " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    path_ = path;
    fd_ = fd;
    size_ = size;
    return true;
}

bool AppendFile::append(std::string_view bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // fdatasync: the data and the size that reaches it, not the times.
    int rc = -1;
    // After a short write rc stays -1, which leads to the rollback below.
    if (done == bytes.size()) {
        do rc = ::fdatasync(fd_);
        while (rc != 0 && errno == EINTR);
    }
    if (rc == 0) {
        // Moves only after the flush, so size_ marks the end of the last complete record.
        size_ += bytes.size();
        return true;
    }
    Debug::logWarning("Couldn't append to " + path_ + ": " + std::strerror(errno));
    // Take back whatever part went in, so the next record starts where this one did.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0 || ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) {
        Debug::logWarning("Couldn't take back a part-written record of " + path_ + "; it is closed");
        close();
    }
    return false;
}

// Can be called again on a closed file: the -1 skips the system call. open and the destructor rely
// on that.
void AppendFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

}  // namespace qv
