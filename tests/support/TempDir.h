#pragma once
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qvtest {

// A new, empty folder of one test's own under the system's temporary folder (mkdtemp: no two tests,
// processes or runs ever share one), removed with everything in it when the object goes. `tag` names
// what it is for, to tell the folders apart when one is left behind by a crash.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "test") {
        std::string name = (std::filesystem::temp_directory_path() / ("qorvex-" + tag + "-XXXXXX")).string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary folder " + name);
        path_ = name;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace qvtest
