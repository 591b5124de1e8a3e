#pragma once
// Which sound a notification plays, and the sound files behind sound names: three folders
// are searched (the user's Library "Sounds" folder, $BRINKVAULT_HOME/Library/Sounds; the app
// group's "NotificationSounds" folder; the bundle's resources, "Sounds" first, then their
// top level) for ".caf", ".aiff" and ".wav" files, in that order of extensions.
//
// Sound names come from other devices, so a name holding "/", "\\" or NUL, or beginning
// with ".", is never found, and a file counts only when it is a regular file directly in
// its folder (a symbolic link is not followed). Nothing is cached: each lookup lists the
// folders again. Free functions, any thread, no locks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "preferences/QuotaNotificationSoundSettings.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

class QuotaNotificationSoundImportError : public Error {
public:
    enum class Kind { unsupportedFormat, missingLibraryDirectory, invalidFileName };
    explicit QuotaNotificationSoundImportError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const QuotaNotificationSoundImportError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// Standard user-defaults keys of the workbench switches.
inline constexpr const char* workbenchDoNotDisturbKey = "mac.workbench.header.dnd.on";
inline constexpr const char* workbenchSoundKey = "mac.workbench.header.sound.on";

// On when the key has no value (a presence test), else the key's Boolean.
bool isWorkbenchSoundEnabled(const platform::UserDefaults& defaults);
// The Boolean of the key; no value reads as off.
bool isWorkbenchDoNotDisturbOn(const platform::UserDefaults& defaults);

// Trimmed; an alias (looked up lower-cased) gives its short code, any other name keeps its
// case. None for an absent or blank name.
std::optional<std::string> canonicalSoundName(const std::optional<std::string>& name);
// "none", "silent" or "mute" once canonical and lower-cased; never an absent or blank name.
bool isMutedSoundName(const std::optional<std::string>& name);

// The platform default for an absent, blank or "default" name; no sound for a muted name
// or one with no file; else the named sound, installed into the Library folder first.
std::optional<platform::NotificationSound> notificationSound(const std::optional<std::string>& named);
// The settings' name for the event (no bridge source); a name with no file falls back to
// the default sound, a muted one is silent.
std::optional<platform::NotificationSound> notificationSound(QuotaNotificationSoundEvent event,
                                                             const QuotaUserPreferences& preferences);
// The fallback chain: the first name, then the fallback name, then the platform default;
// a muted name at either step ends the chain with no sound.
std::optional<platform::NotificationSound> notificationSound(const std::optional<std::string>& named,
                                                             const std::optional<std::string>& fallbackNamed);

// The file name (with extension) behind a name: an installed file, else a bundle sound.
std::optional<std::string> resolvedSoundFileName(const std::optional<std::string>& name);

// The sound files of the Library and app-group folders, once each, sorted by display name.
std::vector<std::string> installedSoundFileNames();
// "my__chime-01.wav" → "My Chime 01".
std::string soundDisplayName(std::string_view fileName);
// The installed file whose whole name equals the name ignoring case, else whose base name does.
std::optional<std::string> installedSoundFileName(const std::optional<std::string>& matching);

// Copies the sound into the Library folder unless the same file is already there; every
// failure is ignored.
void installSoundIfNeeded(const std::string& fileName);
std::optional<std::filesystem::path> soundSourceURL(const std::string& fileName);
// Same size, and modification dates under 1.0 s apart; any unreadable attribute: different.
bool soundFilesMatch(const std::filesystem::path& first, const std::filesystem::path& second);
// Copies to a temporary name beside the destination, then renames it over the old file,
// keeping the source's modification date. Throws FileError.
void replaceInstalledSound(const std::filesystem::path& destination, const std::filesystem::path& source);

std::optional<std::filesystem::path> librarySoundsDirectory();
// Created when missing; a failure to create it is ignored.
std::optional<std::filesystem::path> ensuredLibrarySoundsDirectory();
// Created when missing. Throws missingLibraryDirectory without a container, FileError when
// the folder cannot be made, QuotaSyncConfigurationUnknownError while the bundle's property
// list cannot be read (the lookups then search the other two folders).
std::filesystem::path notificationSoundsDirectory();
// The bundle sound "<name>.<extension>", "Sounds" folder first, then the top level.
std::optional<std::filesystem::path> bundleSoundURL(std::string_view name, std::string_view fileExtension);
// The installed file matching the name: its Library copy when there, else the app group's.
std::optional<std::filesystem::path> installedSoundFileURL(const std::string& name);
// The installed file, else the bundle sound of the resolved file name.
std::optional<std::filesystem::path> playableSoundURL(const std::string& name);

} // namespace brinkvault
