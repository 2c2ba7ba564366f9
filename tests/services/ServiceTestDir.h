/*
 * Creates a uniquely named temp folder on construction and deletes it on destruction, so the
 * object must outlive its users.
 */
#pragma once
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace qvtest {

// A fresh folder for one test's database, removed afterwards.
class ServiceTestDir {
public:
    ServiceTestDir() {
        static std::atomic<int> n{0};
        // The process id separates concurrent test programs; the counter separates instances
        // within one.
        path_ = std::filesystem::temp_directory_path() /
                ("qorvex-services-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // A killed run whose process id is reused may have left this folder.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ServiceTestDir() {
        // With an error code, a failed removal doesn't throw from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace qvtest
