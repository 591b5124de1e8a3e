/*
 * Resolves a chosen notification sound name to a file that can be played, copying that file into
 * the device's Library/Sounds folder. Names are trimmed and mapped through an alias table. They
 * are then matched, ignoring case, against installed files in Library/Sounds and the app-group
 * NotificationSounds folder, and after that against bundle resources with each supported
 * extension. An empty name or "default" gives the platform default sound; "none", "silent" or
 * "mute" gives no sound. Lookups reject names that are empty, start with a dot, or hold a slash,
 * backslash or NUL, and count only regular files not reached through a symbolic link.
 */
#include "notifications/QuotaNotificationSounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "core/QuotaSyncDefaults.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/SoundPlayer.h"
#include "platform/Text.h"

namespace brinkvault {

namespace notification_sounds {
namespace {

// Order matters: a name without an extension tries caf, then aiff, then wav. These are also the
// only extensions installedSoundFileNames lists.
constexpr std::array<std::string_view, 3> soundFileExtensions{"caf", "aiff", "wav"};

// Keys are lowercase spellings, so callers lowercase the trimmed name before lookup; several
// spellings map to one short canonical name.
const std::map<std::string, std::string>& aliasTable() {
    static const std::map<std::string, std::string> table{
        {"newsflash", "bk"},  {"brightknock", "bk"}, {"bright-knock", "bk"}, {"bright_knock", "bk"},
        {"bubbleup", "bu"},   {"bubble-up", "bu"},   {"bubble_up", "bu"},    {"crystalhit", "ch"},
        {"crystal-hit", "ch"}, {"crystal_hit", "ch"}, {"longnote", "ln"},    {"long-note", "ln"},
        {"long_note", "ln"},  {"updraft", "ud"},     {"up-draft", "ud"},     {"up_draft", "ud"},
    };
    return table;
}

// Names arrive from other devices: only a plain file name can name a sound.
bool isSafeSoundFileName(std::string_view name) {
    // The three-character view holds '/', '\\' and a NUL; a plain literal would end at the NUL.
    return !name.empty() && name.front() != '.' && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A regular file itself, never through a symbolic link.
bool isRegularFileInPlace(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow a final link, so a link to a regular file reports a symlink
    // and fails. An error leaves a type other than regular, which also fails.
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

std::string extensionOf(std::string_view fileName) {
    const auto extension = std::filesystem::path(std::string(fileName)).extension().string();
    // path::extension keeps the leading dot, which is dropped here: "a.caf" gives "caf" and "a"
    // gives "".
    return extension.empty() ? extension : extension.substr(1);
}

std::string baseNameOf(std::string_view fileName) {
    return std::filesystem::path(std::string(fileName)).stem().string();
}

bool isSoundFileExtension(std::string_view extension) {
    const std::string lowered = platform::lowercased(extension);
    return std::find(soundFileExtensions.begin(), soundFileExtensions.end(), lowered) != soundFileExtensions.end();
}

// A missing app-group container becomes no folder here instead of the import error.
std::optional<std::filesystem::path> appGroupSoundsFolder() {
    try {
        return notificationSoundsDirectory();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> regularFileIn(const std::optional<std::filesystem::path>& folder,
                                                   const std::string& fileName) {
    if (!folder || !isSafeSoundFileName(fileName)) return std::nullopt;
    auto path = *folder / fileName;
    if (!isRegularFileInPlace(path)) return std::nullopt;
    return path;
}

// A resolvable name wins and a muted name gives silence; any other unresolvable name falls back to
// the default sound.
std::optional<platform::NotificationSound> soundOrDefaultUnlessMuted(const std::optional<std::string>& name) {
    if (auto sound = notificationSound(name)) return sound;
    if (isMutedSoundName(name)) return std::nullopt;
    return platform::NotificationSound::defaultSound();
}

} // namespace
} // namespace notification_sounds

using namespace notification_sounds;

// invalidFileName breaks out of the switch to reach the final return, which also covers any value
// outside the enum.
QuotaNotificationSoundImportError::QuotaNotificationSoundImportError(Kind kind)
    : Error([kind] {
          switch (kind) {
          case Kind::unsupportedFormat:
              return "Only .caf, .aiff, and .wav files can be used as notification sounds.";
          case Kind::missingLibraryDirectory:
              return "Brinkvault could not locate the app Library directory for notification sounds.";
          case Kind::invalidFileName:
              break;
          }
          return "That audio file name cannot be used as a notification sound.";
      }()),
      kind_(kind) {}

bool isWorkbenchSoundEnabled(const platform::UserDefaults& defaults) {
    // An unset key reads as enabled; once the key is set, the stored bool decides.
    if (!defaults.object(workbenchSoundKey)) return true;
    return defaults.boolValue(workbenchSoundKey);
}

bool isWorkbenchDoNotDisturbOn(const platform::UserDefaults& defaults) {
    return defaults.boolValue(workbenchDoNotDisturbKey);
}

// Whitespace-only names count as none. An alias match returns the canonical short name; otherwise
// the trimmed name keeps its case. For example, " Bubble_Up " gives "bu" and " Chime.caf " gives
// "Chime.caf".
std::optional<std::string> canonicalSoundName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string trimmedName = platform::trimmed(*name);
    if (trimmedName.empty()) return std::nullopt;
    const auto& aliases = aliasTable();
    if (const auto alias = aliases.find(platform::lowercased(trimmedName)); alias != aliases.end()) {
        return alias->second;
    }
    return trimmedName;
}

bool isMutedSoundName(const std::optional<std::string>& name) {
    const auto canonical = canonicalSoundName(name);
    if (!canonical) return false;
    const std::string lowered = platform::lowercased(*canonical);
    // Checked after alias mapping and ignoring case; no alias maps to a muting word.
    return lowered == "none" || lowered == "silent" || lowered == "mute";
}

std::optional<platform::NotificationSound> notificationSound(const std::optional<std::string>& named) {
    const auto canonical = canonicalSoundName(named);
    const std::string lowered = platform::lowercased(canonical.value_or(""));
    // No name, an empty one, or "default" in any case gives the platform default; muted names give
    // none.
    if (lowered.empty() || lowered == "default") return platform::NotificationSound::defaultSound();
    if (lowered == "none" || lowered == "silent" || lowered == "mute") return std::nullopt;
    const auto fileName = resolvedSoundFileName(canonical);
    // An unresolvable name gives no sound here; the two overloads below turn that into the default
    // unless the name is muted.
    if (!fileName) return std::nullopt;
    // Installs the file first, then names the sound by its file name only.
    installSoundIfNeeded(*fileName);
    return platform::NotificationSound::named(*fileName);
}

std::optional<platform::NotificationSound> notificationSound(QuotaNotificationSoundEvent event,
                                                             const QuotaUserPreferences& preferences) {
    const std::string name = preferences.notificationSoundSettings.resolvedSoundName(
        event, std::nullopt, preferences.resetNotifications.soundName);
    return soundOrDefaultUnlessMuted(name);
}

std::optional<platform::NotificationSound> notificationSound(const std::optional<std::string>& named,
                                                             const std::optional<std::string>& fallbackNamed) {
    if (auto sound = notificationSound(named)) return sound;
    // A muted first name stops the fallback: "none" with the fallback "Chime" stays silent.
    if (isMutedSoundName(named)) return std::nullopt;
    return soundOrDefaultUnlessMuted(fallbackNamed);
}

std::optional<std::string> resolvedSoundFileName(const std::optional<std::string>& name) {
    const auto canonical = canonicalSoundName(name);
    // canonicalSoundName returns none only for an absent or blank name. Falling back to name
    // therefore keeps a blank name, which fails isSafeSoundFileName once trimmed.
    const auto lookupName = canonical ? canonical : name;
    if (auto installed = installedSoundFileName(lookupName)) return installed;
    if (!lookupName) return std::nullopt;
    const std::string candidate = platform::trimmed(*lookupName);
    if (!isSafeSoundFileName(candidate)) return std::nullopt;
    // A name with an extension first tries that exact base and extension in the bundle, so
    // "Chime.caf" looks for Chime.caf. Then each supported extension is appended to the whole
    // name, so "Chime" finds Chime.caf.
    if (const std::string extension = extensionOf(candidate); !extension.empty()) {
        const std::string base = baseNameOf(candidate);
        if (bundleSoundURL(base, extension)) return base + "." + extension;
    }
    for (const auto extension : soundFileExtensions) {
        if (bundleSoundURL(candidate, extension)) return candidate + "." + std::string(extension);
    }
    return std::nullopt;
}

// Lists both folders and merges equal file names through the set. The result is sorted by display
// name with localized comparison; stable_sort keeps equal display names in the set's byte order.
// Calling it creates Library/Sounds and the app-group folder when they are missing.
std::vector<std::string> installedSoundFileNames() {
    std::vector<std::optional<std::filesystem::path>> folders{ensuredLibrarySoundsDirectory(), appGroupSoundsFolder()};
    std::set<std::string> names;
    for (const auto& folder : folders) {
        if (!folder) continue;
        std::vector<std::string> entries;
        try {
            entries = platform::FileSystem::contentsOfDirectory(*folder);
        } catch (const std::exception&) {
            continue;
        }
        for (auto& entry : entries) {
            // Skips hidden entries, other extensions, and anything that is not a regular file in
            // place, such as links or folders.
            if (entry.starts_with(".") || !isSoundFileExtension(extensionOf(entry))) continue;
            if (!isRegularFileInPlace(*folder / entry)) continue;
            names.insert(std::move(entry));
        }
    }
    std::vector<std::pair<std::string, std::string>> byDisplayName;
    for (const auto& name : names) byDisplayName.emplace_back(soundDisplayName(name), name);
    std::stable_sort(byDisplayName.begin(), byDisplayName.end(), [](const auto& left, const auto& right) {
        return platform::localizedCompare(left.first, right.first) < 0;
    });
    std::vector<std::string> sorted;
    sorted.reserve(byDisplayName.size());
    for (auto& entry : byDisplayName) sorted.push_back(std::move(entry.second));
    return sorted;
}

// Takes the stem, turns each run of '-' or '_' into one space, then applies platform::capitalized.
// For example, "long__note.caf" becomes "long note" before capitalizing. An empty stem gives the
// input back unchanged.
std::string soundDisplayName(std::string_view fileName) {
    const std::string base = std::filesystem::path(std::string(fileName)).filename().stem().string();
    std::string spaced;
    bool inSeparatorRun = false;
    for (const char character : base) {
        const bool isSeparator = character == '-' || character == '_';
        if (isSeparator && !inSeparatorRun) spaced.push_back(' ');
        if (!isSeparator) spaced.push_back(character);
        inSeparatorRun = isSeparator;
    }
    if (spaced.empty()) return std::string(fileName);
    return platform::capitalized(spaced);
}

// Checks the exact file name first, then the base name, both ignoring case, across the
// display-sorted list. For example, "chime" matches "Chime.wav" by base. With both Chime.caf and
// Chime.wav installed, Chime.caf sorts first and wins.
std::optional<std::string> installedSoundFileName(const std::optional<std::string>& matching) {
    const auto canonical = canonicalSoundName(matching);
    const auto lookupName = canonical ? canonical : matching;
    if (!lookupName) return std::nullopt;
    const std::string candidate = platform::trimmed(*lookupName);
    if (!isSafeSoundFileName(candidate)) return std::nullopt;
    const auto installed = installedSoundFileNames();
    const std::string loweredName = platform::lowercased(candidate);
    for (const auto& fileName : installed) {
        if (platform::lowercased(fileName) == loweredName) return fileName;
    }
    const std::string loweredBase = platform::lowercased(baseNameOf(candidate));
    for (const auto& fileName : installed) {
        if (platform::lowercased(baseNameOf(fileName)) == loweredBase) return fileName;
    }
    return std::nullopt;
}

// Does nothing for an unsafe name, an unavailable Library folder or a missing source. A source
// that is already the destination is not copied onto itself.
void installSoundIfNeeded(const std::string& fileName) {
    if (!isSafeSoundFileName(fileName)) return;
    const auto folder = ensuredLibrarySoundsDirectory();
    if (!folder) return;
    const auto destination = *folder / fileName;
    const auto source = soundSourceURL(fileName);
    if (!source) return;
    // The comparison is lexical only; no links are resolved.
    if (source->lexically_normal() == destination.lexically_normal()) return;
    try {
        replaceInstalledSound(destination, *source);
    } catch (const std::exception&) {
        // The named sound is still returned; the platform plays its default for a missing file.
    }
}

// Source order: the app-group folder, then the bundle, then Library/Sounds itself, which the
// same-path check in installSoundIfNeeded then skips.
std::optional<std::filesystem::path> soundSourceURL(const std::string& fileName) {
    if (auto appGroupFile = regularFileIn(appGroupSoundsFolder(), fileName)) return appGroupFile;
    if (auto bundleFile = bundleSoundURL(baseNameOf(fileName), extensionOf(fileName))) return bundleFile;
    return regularFileIn(librarySoundsDirectory(), fileName);
}

// Two files count as the same when their sizes are equal and their modification times differ by
// under one second; any attribute error counts as different, which forces a copy.
bool soundFilesMatch(const std::filesystem::path& first, const std::filesystem::path& second) {
    platform::FileSystem::FileAttributes firstAttributes;
    platform::FileSystem::FileAttributes secondAttributes;
    try {
        firstAttributes = platform::FileSystem::attributesOfItem(first);
        secondAttributes = platform::FileSystem::attributesOfItem(second);
    } catch (const std::exception&) {
        return false;
    }
    if (firstAttributes.size != secondAttributes.size) return false;
    const double difference = firstAttributes.modificationDate.timeIntervalSinceReferenceDate() -
                              secondAttributes.modificationDate.timeIntervalSinceReferenceDate();
    return std::fabs(difference) < 1.0;
}

void replaceInstalledSound(const std::filesystem::path& destination, const std::filesystem::path& source) {
    // The copy is skipped when the installed file already matches. The copy takes the source's
    // modification date below, so the next check matches.
    if (platform::FileSystem::fileExists(destination) && soundFilesMatch(source, destination)) return;
    // SoundPlayer::maximumBytes is passed as the read limit.
    const platform::Data bytes = platform::FileSystem::readFile(source, platform::SoundPlayer::maximumBytes);
    const auto sourceDate = platform::FileSystem::attributesOfItem(source).modificationDate;
    // The new copy takes the old file's place in one rename, so a reader never finds the
    // sound missing and a failed copy leaves the old one in place.
    platform::FileSystem::writeAtomically(destination, bytes, 0644, platform::FileSystem::Flush::none);
    platform::FileSystem::setModificationDate(destination, sourceDate);
}

std::optional<std::filesystem::path> librarySoundsDirectory() {
    // Always returns a path as written; callers still check for none.
    return platform::DeviceHome::home() / "Library" / "Sounds";
}

std::optional<std::filesystem::path> ensuredLibrarySoundsDirectory() {
    auto folder = librarySoundsDirectory();
    if (!folder) return std::nullopt;
    try {
        // Creation errors are ignored, and the folder is returned whether or not it exists.
        platform::FileSystem::createDirectory(*folder, true, 0755);
    } catch (const std::exception&) {
    }
    return folder;
}

// Throws missingLibraryDirectory when the app-group container is unavailable. Creation errors also
// propagate; appGroupSoundsFolder turns both into no folder.
std::filesystem::path notificationSoundsDirectory() {
    // The folder sounds are imported into: never one of the built-in group.
    const auto container = platform::FileSystem::appGroupContainer(QuotaSyncDefaults::readShared().appGroupID);
    if (!container) throw QuotaNotificationSoundImportError(QuotaNotificationSoundImportError::Kind::missingLibraryDirectory);
    auto folder = *container / "NotificationSounds";
    platform::FileSystem::createDirectory(folder, true, 0755);
    return folder;
}

std::optional<std::filesystem::path> bundleSoundURL(std::string_view name, std::string_view fileExtension) {
    const std::string fileName = std::string(name) + "." + std::string(fileExtension);
    // Both parts must be non-empty and the joined name safe. The bundle's Sounds subfolder is
    // searched before the resources root.
    if (name.empty() || fileExtension.empty() || !isSafeSoundFileName(fileName)) return std::nullopt;
    const auto resources = platform::resourcesDirectory();
    if (auto inSounds = regularFileIn(resources / "Sounds", fileName)) return inSounds;
    return regularFileIn(resources, fileName);
}

std::optional<std::filesystem::path> installedSoundFileURL(const std::string& name) {
    const auto fileName = installedSoundFileName(name);
    if (!fileName) return std::nullopt;
    // For the same file name, the Library copy is preferred over the app-group one.
    if (auto inLibrary = regularFileIn(librarySoundsDirectory(), *fileName)) return inLibrary;
    return regularFileIn(appGroupSoundsFolder(), *fileName);
}

// Installed files come first, then the resolved name in the bundle; unlike notificationSound, this
// installs nothing.
std::optional<std::filesystem::path> playableSoundURL(const std::string& name) {
    if (auto installed = installedSoundFileURL(name)) return installed;
    const auto fileName = resolvedSoundFileName(name);
    if (!fileName) return std::nullopt;
    return bundleSoundURL(baseNameOf(*fileName), extensionOf(*fileName));
}

} // namespace brinkvault
