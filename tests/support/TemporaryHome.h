#pragma once
// Points this device's home, the cloud home and the account at a fresh temporary folder
// for the life of the object: BRINKVAULT_HOME=<dir>, BRINKVAULT_CLOUD_HOME=<dir>/Cloud,
// BRINKVAULT_ACCOUNT=local. The previous values come back and the folder is deleted
// (permissions a test took away are restored first) when it goes.

#include <filesystem>
#include <optional>
#include <string>

namespace brinkvault::testsupport {

class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path cloudPath() const { return path_ / "Cloud"; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previousHome_;
    std::optional<std::string> previousCloudHome_;
    std::optional<std::string> previousAccount_;
};

} // namespace brinkvault::testsupport
