#pragma once
#include <stdlib.h>

#include <filesystem>
#include <memory>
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

    // For a helper that reports instead of throwing: null, with `whyNot` set, when no folder can be made.
    static std::unique_ptr<TempDir> make(const std::string& tag, std::string& whyNot) {
        try {
            return std::make_unique<TempDir>(tag);
        } catch (const std::exception& e) {
            whyNot = e.what();
            return nullptr;
        }
    }

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace qvtest
