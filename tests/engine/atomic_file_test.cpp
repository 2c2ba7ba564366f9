// Files replaced atomically are durable: the data is flushed before the rename, and the folder after it,
// by every writer that replaces a file (save file, settings, the network account).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "clients/NetworkAccount.h"
#include "engine/AtomicFile.h"
#include "engine/Prefs.h"
#include "game/profile/SaveFile.h"
#include "support/TempDir.h"

namespace {

// Every fsync of this test process, with what the watched file held at that moment.
struct Flush {
    bool folder;
    ino_t inode;
    std::string watchedHeld;  // the watched file's text when the flush happened ("" when missing)
};
std::mutex flushLock;
std::vector<Flush> flushes;
std::string watched;

std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Stands in for the C library's fsync in this test binary, records the call and passes it on.
extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st{};
    if (::fstat(fd, &st) == 0) {
        std::lock_guard<std::mutex> g(flushLock);
        if (!watched.empty()) flushes.push_back({S_ISDIR(st.st_mode), st.st_ino, textOf(watched)});
    }
    return real(fd);
}

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(AtomicWrite, EveryWriterFlushesTheFolderAfterTheNewFileIsInPlace) {
    const qvtest::TempDir folder("durable");
    const fs::path dir = folder.path();
    struct stat dirStat{};
    ASSERT_EQ(::stat(dir.c_str(), &dirStat), 0);

    struct Writer {
        const char* what;
        std::string file;
        std::function<bool()> write;
    };
    const std::string d = dir.string();
    const std::vector<Writer> writers = {
        {"helper", "plain.txt", [&] { return writeFileAtomically(d + "/plain.txt", std::string("new text")); }},
        {"save file", SaveFile::kFileName, [&] { return SaveFile::saveIn(d, PlayerData{}); }},
        {"settings", "prefs.json",
         [&] {
             Prefs::open(d + "/prefs.json");
             Prefs::setInt("TutorialStatus", 0);
             Prefs::save();
             Prefs::close();
             return true;
         }},
        {"network account", NetworkAccount::kFileName,
         [&] { return NetworkAccount{"127.0.0.1:1", "0123456789abcdef", std::string(64, 'k')}.save(d); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        const std::string path = d + "/" + w.file;
        std::ofstream(path) << "old";
        {
            std::lock_guard<std::mutex> g(flushLock);
            flushes.clear();
            watched = path;
        }
        ASSERT_TRUE(w.write());
        std::vector<Flush> seen;
        {
            std::lock_guard<std::mutex> g(flushLock);
            seen = flushes;
            watched.clear();
        }
        const std::string now = textOf(path);
        ASSERT_NE(now, "old");
        // The data first (while the old file is still in place), then the folder holding the new name.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_FALSE(seen.front().folder);
        EXPECT_EQ(seen.front().watchedHeld, "old");
        EXPECT_TRUE(seen.back().folder);
        EXPECT_EQ(seen.back().inode, dirStat.st_ino);
        EXPECT_EQ(seen.back().watchedHeld, now);
    }
    // The network account's key is still the owner's alone.
    struct stat st{};
    ASSERT_EQ(::stat((dir / NetworkAccount::kFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace qv
