// Sound names arrive from other devices. Whatever the name, resolving, matching, locating
// and installing it may only touch files directly inside the three sound folders.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/QuotaSyncDefaults.h"
#include "notifications/QuotaNotificationSounds.h"

namespace {

struct Folders {
    std::filesystem::path home, library, appGroup, bundle, bundleSounds;
};

void writeSound(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string("caff\0\1\0\0", 8) << std::string(16, '\0');
}

const Folders& folders() {
    static const Folders made = [] {
        Folders result;
        result.home = std::filesystem::temp_directory_path() / ("bv-fuzz-sounds-" + std::to_string(::getpid()));
        ::setenv("BRINKVAULT_HOME", result.home.c_str(), 1);
        ::setenv("BRINKVAULT_RESOURCES_DIR", (result.home / "Resources").c_str(), 1);
        result.library = result.home / "Library" / "Sounds";
        result.appGroup = result.home / "GroupContainers" / brinkvault::QuotaSyncDefaults::shared().appGroupID /
                          "NotificationSounds";
        result.bundle = result.home / "Resources";
        result.bundleSounds = result.bundle / "Sounds";
        writeSound(result.library / "Alert.caf");
        writeSound(result.appGroup / "group.caf");
        writeSound(result.bundleSounds / "bu.caf");
        writeSound(result.bundle / "top.caf");
        // Bait outside the folders that a path-like name could reach.
        writeSound(result.home / "outside.caf");
        writeSound(result.home / "Library" / "outside.caf");
        return result;
    }();
    return made;
}

bool isInsideASoundFolder(const std::filesystem::path& path) {
    const auto& known = folders();
    const auto parent = path.parent_path();
    return parent == known.library || parent == known.appGroup || parent == known.bundle || parent == known.bundleSounds;
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& known = folders();
    const std::optional<std::string> name = std::string(reinterpret_cast<const char*>(data), size);
    if (const auto fileName = brinkvault::resolvedSoundFileName(name); fileName && !isPlainFileName(*fileName)) std::abort();
    if (const auto fileName = brinkvault::installedSoundFileName(name); fileName && !isPlainFileName(*fileName)) std::abort();
    if (const auto url = brinkvault::playableSoundURL(*name); url && !isInsideASoundFolder(*url)) std::abort();
    const auto sound = brinkvault::notificationSound(name);
    if (sound && sound->name && !isPlainFileName(*sound->name)) std::abort();
    // Installation writes only into the Library folder, and only what lies in a sound folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(known.home)) {
        if (!entry.is_regular_file()) continue;
        const auto& path = entry.path();
        if (isInsideASoundFolder(path) || path.filename() == "outside.caf") continue;
        if (path.parent_path() == known.home / "Preferences") continue;
        std::abort();
    }
    return 0;
}
