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

void writeSound(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string("caff\0\1\0\0", 8) << std::string(16, '\0');
}

// A device home of the fuzzer's own with a sound in each folder, removed at exit.
struct Folders {
    std::filesystem::path home, library, appGroup, bundle, bundleSounds;

    Folders() {
        home = std::filesystem::temp_directory_path() / ("bv-fuzz-sounds-" + std::to_string(::getpid()));
        ::setenv("BRINKVAULT_HOME", home.c_str(), 1);
        ::setenv("BRINKVAULT_RESOURCES_DIR", (home / "Resources").c_str(), 1);
        library = home / "Library" / "Sounds";
        appGroup = home / "GroupContainers" / brinkvault::QuotaSyncDefaults::shared().appGroupID / "NotificationSounds";
        bundle = home / "Resources";
        bundleSounds = bundle / "Sounds";
        writeSound(library / "Alert.caf");
        writeSound(appGroup / "group.caf");
        writeSound(bundleSounds / "bu.caf");
        writeSound(bundle / "top.caf");
        // Bait outside the folders that a path-like name could reach.
        writeSound(home / "outside.caf");
        writeSound(home / "Library" / "outside.caf");
    }
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

const Folders& folders() {
    static const Folders made;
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
