/*
 * Keeps the preferences document in three places: a JSON file in the app group container, a copy
 * of the file's bytes in the app group's user defaults, and a key-value cloud store holding an
 * encoded blob under one key and its encoding name under a second. The same defaults also hold the
 * five device-local overrides. Every write goes through normalizedData, which migrates and then
 * encodes. Reads come plain or raw (overrides not applied), and the for-update reads throw on
 * stored data that is there but unreadable, where the others answer "nothing stored" or an empty
 * document.
 */
#include "preferences/QuotaPreferencesStore.h"

#include <exception>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include "core/QuotaCloudBlobCodec.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/PropertyListValue.h"
#include "platform/UnicodeScalar.h"
#include "preferences/QuotaPreferencesMigration.h"

namespace brinkvault {

using QuotaCloudBlobCodec::byteCount;
using QuotaCloudBlobCodec::markerText;

namespace {

// The marker key is the cloud key with this suffix appended.
constexpr std::string_view encodingSuffix = ".encoding";
constexpr const char* storeComponent = "preferences_store";
constexpr const char* keyValueComponent = "preferences_kvs";
constexpr const char* pushCaller = "pushToUbiquitousStore(_:store:)";

// Only the action, caller, byte count and details vary; the time is taken now and the other
// optional fields are left empty.
void recordKeyValueObservation(const QuotaSyncConfiguration& configuration, const std::string& action,
                               const std::string& caller, std::int64_t bytes, const SyncObservationDetails& details) {
    recordSyncObservation(configuration, keyValueComponent, action, caller, bytes, std::nullopt,
                          platform::Clock::now(), std::nullopt, std::nullopt, details);
}

// The suffix of a failed load's action, by the kind of error.
std::string loadFailureSuffix(const std::exception& error) {
    // Checked in this order, so a missing file wins over other file codes. Any other file code
    // maps to "_cocoa_error", and a store error counts only for a missing container. Example: a
    // missing file in loadRawOrEmpty gives "load_or_empty_raw_missing_file".
    if (const auto* fileError = dynamic_cast<const platform::FileError*>(&error)) {
        if (fileError->isNoSuchFile()) return "_missing_file";
        if (fileError->code() == platform::FileErrorCode::fileReadNoPermission) return "_no_permission";
        return "_cocoa_error";
    }
    if (dynamic_cast<const platform::DecodingError*>(&error) != nullptr) return "_decode_failed";
    if (const auto* storeError = dynamic_cast<const QuotaPreferencesStoreError*>(&error);
        storeError != nullptr && storeError->kind() == QuotaPreferencesStoreError::Kind::missingAppGroupContainer) {
        return "_missing_app_group";
    }
    return "_unknown_error";
}

// A file error other than a missing file: the stored document is there but unknown.
bool isUnreadableFileError(const std::exception& error) {
    // Separates "no file" (treated as nothing stored) from every other file failure, which the
    // for-update paths rethrow.
    const auto* fileError = dynamic_cast<const platform::FileError*>(&error);
    return fileError != nullptr && !fileError->isNoSuchFile();
}

std::string errorDescription(const std::exception& error) {
    // Errors of the project's own type report their description; any other exception reports
    // what().
    if (const auto* described = dynamic_cast<const Error*>(&error)) return described->description();
    return error.what();
}

// What the suite holds under an override's key, if anything.
using StoredValue = std::optional<platform::PropertyListValue>;

// A suite that could not be opened answers "nothing stored" for every key.
StoredValue storedObject(const std::shared_ptr<platform::UserDefaults>& defaults, const char* key) {
    return defaults ? defaults->object(key) : std::nullopt;
}

template <typename Enum>
std::optional<Enum> caseOverrideOf(const StoredValue& stored) {
    // Only a string counts. A string that names no case is no override either, so a stale value is
    // ignored instead of failing the read.
    if (!stored || stored->asString() == nullptr) return std::nullopt;
    Enum value{};
    if (!fromString(*stored->asString(), value)) return std::nullopt;
    return value;
}

// A Boolean exactly: the suite's usual coercion would turn a stray 0 or "yes" into a choice.
std::optional<bool> flagOverrideOf(const StoredValue& stored) {
    if (!stored || stored->asBoolean() == nullptr) return std::nullopt;
    return *stored->asBoolean();
}

template <typename Group>
std::optional<Group> groupOverrideOf(const StoredValue& stored, const platform::JSONDecoder& decoder) {
    // Group overrides are JSON bytes. A decoding failure of type Error reads as no override;
    // exceptions of other types propagate.
    if (!stored || stored->asData() == nullptr) return std::nullopt;
    try {
        return decoder.decode<Group>(std::span<const std::uint8_t>(*stored->asData()));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The five overrides from one view of the suite: `stored` answers for each key.
QuotaPreferencesLocalOverrides overridesFrom(const std::function<StoredValue(const char* key)>& stored,
                                             const platform::JSONDecoder& decoder) {
    // Aggregate initialisation in declaration order: the five values must stay in the order of the
    // struct's fields.
    return QuotaPreferencesLocalOverrides{
        caseOverrideOf<QuotaLanguagePreference>(stored(QuotaPreferencesStore::localAppLanguageOverrideKey)),
        flagOverrideOf(stored(QuotaPreferencesStore::localPreferMappedImageIconsOverrideKey)),
        caseOverrideOf<QuotaSessionConversationTheme>(stored(QuotaPreferencesStore::localConversationThemeOverrideKey)),
        groupOverrideOf<QuotaResetNotificationSettings>(
            stored(QuotaPreferencesStore::localResetNotificationsOverrideKey), decoder),
        groupOverrideOf<QuotaNotificationSoundSettings>(
            stored(QuotaPreferencesStore::localNotificationSoundSettingsOverrideKey), decoder),
    };
}

template <typename Enum>
void saveCaseOverride(const std::shared_ptr<platform::UserDefaults>& defaults, const char* key,
                      std::optional<Enum> value) {
    // No suite: nothing is saved. An absent value removes the key. A present one is stored as its
    // case name, the form caseOverrideOf reads back.
    if (!defaults) return;
    if (value) {
        defaults->set(platform::PropertyListValue(std::string(toString(*value))), key);
    } else {
        defaults->removeObject(key);
    }
}

} // namespace

// Sorted keys give the same document the same bytes every time, which the unchanged check in
// pushToUbiquitousStore compares. Encoder and decoder share the date strategy, so dates
// round-trip.
QuotaPreferencesStore::QuotaPreferencesStore(QuotaSyncConfiguration configuration)
    : configuration(std::move(configuration)),
      encoder_([] {
          auto encoder = std::make_shared<platform::JSONEncoder>();
          encoder->prettyPrinted = true;
          encoder->sortedKeys = true;
          encoder->dateEncodingStrategy = platform::DateCodingStrategy::deferredToDate;
          return encoder;
      }()),
      decoder_([] {
          auto decoder = std::make_shared<platform::JSONDecoder>();
          decoder->dateDecodingStrategy = platform::DateCodingStrategy::deferredToDate;
          return decoder;
      }()) {}

std::filesystem::path QuotaPreferencesStore::preferencesURL() const {
    // A missing container throws before any read or write; loadFailureSuffix maps it to
    // "_missing_app_group".
    const auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
    if (!container) throw QuotaPreferencesStoreError::missingAppGroupContainer(configuration.appGroupID);
    return *container / defaultPreferencesFilename;
}

std::shared_ptr<platform::UserDefaults> QuotaPreferencesStore::defaults() const {
    // May be null; every caller in this file checks before use.
    return platform::UserDefaults::suite(configuration.appGroupID);
}

// ---- File reads ----------------------------------------------------------------------------

QuotaUserPreferences QuotaPreferencesStore::readFile(bool failUnreadable) const {
    // 1.
    const std::filesystem::path url = preferencesURL();

    // 2. Any read failure falls back to the backup bytes.
    platform::Data bytes;
    // Reads at most maximumFileBytes. Any Error from the read, whatever its kind, goes to the
    // backup path below.
    try {
        bytes = platform::FileSystem::readFile(url, maximumFileBytes);
    } catch (const Error& error) {
        const auto suite = defaults();
        std::optional<platform::Data> backup;
        // The strict path reads the whole suite first and throws when that read fails, rather than
        // taking a failed lookup for an absent backup.
        if (suite && failUnreadable) {
            // Read strictly too: a backup in a suite that cannot be read is not "no backup".
            const auto contents = suite->dictionaryRepresentationIfReadable();
            if (!contents) throw platform::FileError(platform::FileErrorCode::fileReadUnknown, suite->filePath());
            // A value under the backup key that is not data counts as no backup.
            if (const auto found = contents->find(backupDataKey); found != contents->end() && found->second.asData()) {
                backup = *found->second.asData();
            }
        } else if (suite) {
            // The lenient path asks for the backup value alone.
            backup = suite->data(backupDataKey);
        }
        // With no backup, a for-update read of a file that exists but failed rethrows the original
        // file error.
        if (!backup) {
            // A file that is there but could not be read is not "nothing stored" to a
            // caller that writes what it read back.
            if (failUnreadable && isUnreadableFileError(error)) throw;
            // Every other case, including a permission failure on a plain read, becomes a plain
            // no-such-file error, so loadOrEmpty records "_missing_file" for it.
            throw platform::FileError(platform::FileErrorCode::fileNoSuchFile);
        }
        bytes = std::move(*backup);
    }

    // 3. Bytes that were read but do not decode are an answer, not a reason to try the
    //    backup: the backup may be older than a file another program just wrote.
    return decoder_->decode<QuotaUserPreferences>(std::span<const std::uint8_t>(bytes));
}

// load applies the stored overrides and loadRaw does not; both let every failure propagate.
QuotaUserPreferences QuotaPreferencesStore::load() const { return applyStoredLocalOverrides(readFile(false)); }

QuotaUserPreferences QuotaPreferencesStore::loadRaw() const { return readFile(false); }

// The three wrappers choose (raw, failUnreadable): loadOrEmpty (false, false), loadRawOrEmpty
// (true, false), loadRawForUpdate (true, true).
QuotaUserPreferences QuotaPreferencesStore::loadOrEmpty() const { return loadOrEmpty(false, false); }

QuotaUserPreferences QuotaPreferencesStore::loadRawOrEmpty() const { return loadOrEmpty(true, false); }

QuotaUserPreferences QuotaPreferencesStore::loadRawForUpdate() const { return loadOrEmpty(true, true); }

// Catches every std::exception, including decoding failures and a missing container, records it
// and answers empty(). The one exception is a for-update call, which rethrows an existing but
// unreadable file.
QuotaUserPreferences QuotaPreferencesStore::loadOrEmpty(bool raw, bool failUnreadable) const {
    try {
        const QuotaUserPreferences stored = readFile(failUnreadable);
        return raw ? stored : applyStoredLocalOverrides(stored);
    } catch (const std::exception& error) {
        // Example: a decoding failure in loadOrEmpty() records "load_or_empty_decode_failed".
        const std::string action = std::string("load_or_empty") + (raw ? "_raw" : "") + loadFailureSuffix(error);
        recordSyncObservation(configuration, storeComponent, action, raw ? "loadRawOrEmpty()" : "loadOrEmpty()",
                              std::nullopt, std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                              {{"error", errorDescription(error)}});
        if (failUnreadable && isUnreadableFileError(error)) throw;
        return QuotaUserPreferences::empty();
    }
}

// ---- Writes ----------------------------------------------------------------------------------

std::filesystem::path QuotaPreferencesStore::save(const QuotaUserPreferences& preferences) const {
    // 1.–2.
    const platform::Data bytes = normalizedData(preferences);
    // 3.–4.
    const std::filesystem::path url = preferencesURL();
    // The file is written before the backup and the flag, so a failed write leaves both unchanged.
    platform::FileSystem::writeAtomically(url, bytes);
    // 5. The backup holds exactly the file's bytes.
    if (const auto suite = defaults()) suite->set(platform::PropertyListValue(bytes), backupDataKey);
    // 6.
    storeMappedImageIconsFlag(preferences);
    // The returned path is the file just written.
    return url;
}

platform::Data QuotaPreferencesStore::normalizedData(const QuotaUserPreferences& preferences) const {
    // Migration takes the current time, so a document still carrying the distant-past sentinel is
    // stamped at the moment of encoding.
    return encoder_->encode(QuotaPreferencesMigration::normalized(preferences, platform::Clock::now()));
}

void QuotaPreferencesStore::pushToUbiquitousStore(const QuotaUserPreferences& preferences,
                                                  QuotaKeyValueStore& store) const {
    // 1.–2. Encoding and compression errors leave the store untouched.
    const platform::Data json = normalizedData(preferences);
    // The blob carries the encoding chosen and both byte counts, which go into the marker and the
    // observation details.
    const QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(std::span<const std::uint8_t>(json), 1024, 96);
    const std::string encodingName(toString(blob.encoding));
    // The marker stored beside the value is the encoding's name as bytes.
    const platform::Data markerBytes = platform::dataFromString(encodingName);

    // 3.
    const std::string& key = configuration.ubiquitousPreferencesKey;
    const std::string markerKey = key + std::string(encodingSuffix);
    const SyncObservationDetails details{{"encoding", encodingName},
                                         {"key", key},
                                         {"originalBytes", std::to_string(blob.originalBytes)},
                                         {"storedBytes", std::to_string(blob.storedBytes)}};

    // 4. Unchanged value and marker: nothing written, nothing synchronised.
    std::string action = "push_skip";
    const auto storedValue = store.data(key);
    const auto storedMarker = store.data(markerKey);
    // Writes only when the value or the marker differs or is absent; when both match, the action
    // stays "push_skip" and synchronize is never called.
    if (!(storedValue && *storedValue == blob.data && storedMarker && *storedMarker == markerBytes)) {
        // 5.
        store.setData(blob.data, key);
        store.setData(markerBytes, markerKey);
        // On a failed synchronize, push_sync_failed is recorded and the error thrown, so the
        // mapped-image flag below is not updated.
        if (!store.synchronize()) {
            // 6. The entries stay written; the flag is not.
            recordKeyValueObservation(configuration, "push_sync_failed", pushCaller, blob.storedBytes, details);
            throw QuotaKeyValueStoreError::synchronizeFailed(key);
        }
        action = "push";
    }

    // 7.
    storeMappedImageIconsFlag(preferences);
    // The action recorded is "push" or "push_skip", each with the blob's stored byte count.
    recordKeyValueObservation(configuration, action, pushCaller, blob.storedBytes, details);
}

void QuotaPreferencesStore::storeMappedImageIconsFlag(const QuotaUserPreferences& preferences) const {
    // The value as passed in, before migration.
    if (const auto suite = defaults()) {
        // Stores the unmigrated value: a document of version 15 passed in with false is written to
        // the file as true by migration, while this key keeps false.
        suite->set(platform::PropertyListValue(preferences.preferMappedImageIcons), preferMappedImageIconsKey);
    }
}

// ---- Key-value reads ---------------------------------------------------------------------------

QuotaUserPreferences QuotaPreferencesStore::readUbiquitousStore(QuotaKeyValueStore& store, const std::string& caller,
                                                                bool failUnreadable) const {
    // 1. Nothing stored: nothing recorded. A store that cannot be read throws its own error
    //    to a caller that decides from it what to write.
    const std::string& key = configuration.ubiquitousPreferencesKey;
    const std::string markerKey = key + std::string(encodingSuffix);
    // For-update reads use dataForWrite for both the value and the marker; other reads use data.
    const auto data = failUnreadable ? store.dataForWrite(key) : store.data(key);
    // An absent value throws before anything is recorded.
    if (!data) throw QuotaPreferencesStoreError::missingCloudValue(key);

    // 2.–3. Recorded before decoding, so a copy that then fails is still seen.
    const auto marker = markerText(failUnreadable ? store.dataForWrite(markerKey) : store.data(markerKey));
    // Recorded before decoding, with "plain" as the encoding when no marker is stored.
    recordKeyValueObservation(configuration, "load", caller, byteCount(data->size()),
                              {{"encoding", marker.value_or("plain")}, {"key", key}});

    // 4.–5. Only "lzfse" decompresses; any other marker takes the bytes as they are.
    return QuotaCloudBlobCodec::decode<QuotaUserPreferences>(
        std::span<const std::uint8_t>(*data),
        marker ? std::optional<std::string_view>(*marker) : std::optional<std::string_view>(), *decoder_);
}

// The plain cloud read, with the stored overrides applied over the decoded document.
QuotaUserPreferences QuotaPreferencesStore::loadFromUbiquitousStore(QuotaKeyValueStore& store) const {
    // 6.
    return applyStoredLocalOverrides(readUbiquitousStore(store, "loadFromUbiquitousStore(store:)", false));
}

// Overrides are not applied here, and the strict reads let an unreadable store throw.
QuotaUserPreferences QuotaPreferencesStore::loadRawFromUbiquitousStore(QuotaKeyValueStore& store) const {
    // The sync service's read: the copy it may replace.
    return readUbiquitousStore(store, "loadRawFromUbiquitousStore(store:)", true);
}

// ---- Device-local overrides ----------------------------------------------------------------------

void QuotaPreferencesStore::saveLocalAppLanguageOverride(std::optional<QuotaLanguagePreference> value) const {
    // Saving an absent value removes the key.
    saveCaseOverride(defaults(), localAppLanguageOverrideKey, value);
}

std::optional<QuotaLanguagePreference> QuotaPreferencesStore::loadLocalAppLanguageOverride() const {
    // A missing suite, a non-string or an unknown name all read as no override.
    return caseOverrideOf<QuotaLanguagePreference>(storedObject(defaults(), localAppLanguageOverrideKey));
}

void QuotaPreferencesStore::saveLocalPreferMappedImageIconsOverride(std::optional<bool> value) const {
    // Saved as a property-list Boolean, the only form flagOverrideOf accepts.
    const auto suite = defaults();
    if (!suite) return;
    if (value) {
        suite->set(platform::PropertyListValue(*value), localPreferMappedImageIconsOverrideKey);
    } else {
        suite->removeObject(localPreferMappedImageIconsOverrideKey);
    }
}

// Any value that is not exactly a Boolean reads as no override.
std::optional<bool> QuotaPreferencesStore::loadPreferMappedImageIconsOverride() const {
    return flagOverrideOf(storedObject(defaults(), localPreferMappedImageIconsOverrideKey));
}

void QuotaPreferencesStore::saveLocalConversationThemeOverride(
    std::optional<QuotaSessionConversationTheme> value) const {
    // Stored as the theme's case name; absent removes it.
    saveCaseOverride(defaults(), localConversationThemeOverrideKey, value);
}

std::optional<QuotaSessionConversationTheme> QuotaPreferencesStore::loadLocalConversationThemeOverride() const {
    // Uses the same case lookup as the language override.
    return caseOverrideOf<QuotaSessionConversationTheme>(storedObject(defaults(), localConversationThemeOverrideKey));
}

namespace {

template <typename Group>
void saveGroupOverride(const std::shared_ptr<platform::UserDefaults>& defaults, const platform::JSONEncoder& encoder,
                       const char* key, const std::optional<Group>& value) {
    // No suite: nothing changes. An absent value removes the key.
    if (!defaults) return;
    if (!value) {
        defaults->removeObject(key);
        return;
    }
    platform::Data bytes;
    try {
        // The bytes come from the store's own encoder, which the matching load decodes with its
        // decoder.
        bytes = encoder.encode(*value);
    } catch (const Error&) {
        // An encoding failure of type Error leaves the stored override as it was; other exceptions
        // propagate.
        return; // the previous value stays
    }
    defaults->set(platform::PropertyListValue(std::move(bytes)), key);
}

} // namespace

void QuotaPreferencesStore::saveLocalResetNotificationsOverride(
    const std::optional<QuotaResetNotificationSettings>& value) const {
    // Saves the reset-notification group as JSON bytes.
    saveGroupOverride(defaults(), *encoder_, localResetNotificationsOverrideKey, value);
}

std::optional<QuotaResetNotificationSettings> QuotaPreferencesStore::loadLocalResetNotificationsOverride() const {
    // Bytes that fail to decode read as no override.
    return groupOverrideOf<QuotaResetNotificationSettings>(storedObject(defaults(), localResetNotificationsOverrideKey),
                                                           *decoder_);
}

void QuotaPreferencesStore::saveLocalNotificationSoundSettingsOverride(
    const std::optional<QuotaNotificationSoundSettings>& value) const {
    // Saves the notification-sound group as JSON bytes.
    saveGroupOverride(defaults(), *encoder_, localNotificationSoundSettingsOverrideKey, value);
}

std::optional<QuotaNotificationSoundSettings> QuotaPreferencesStore::loadLocalNotificationSoundSettingsOverride()
    const {
    // Decoding the stored bytes takes field values as they are, without the trimming the
    // constructor applies.
    return groupOverrideOf<QuotaNotificationSoundSettings>(
        storedObject(defaults(), localNotificationSoundSettingsOverrideKey), *decoder_);
}

// Opens the suite once and reads all five keys from it; a missing suite gives five absent
// overrides.
QuotaPreferencesLocalOverrides QuotaPreferencesStore::loadLocalOverrides() const {
    const auto suite = defaults();
    return overridesFrom([&](const char* key) { return storedObject(suite, key); }, *decoder_);
}

// Reads the overrides afresh on every call, so a load always reflects the current defaults.
QuotaUserPreferences QuotaPreferencesStore::applyStoredLocalOverrides(const QuotaUserPreferences& preferences) const {
    return loadLocalOverrides().applying(preferences);
}

QuotaUserPreferences QuotaPreferencesStore::preferencesForPersistence(const QuotaUserPreferences& preferences) const {
    // Overrides that could not be read would pass this device's own choices into the file
    // and the cloud copy as if they were everyone's: a suite that is there but cannot be
    // read throws instead. They come from that one read: a later read that failed would
    // answer "no override".
    QuotaPreferencesLocalOverrides overrides;
    // With no suite there are no overrides and the document is returned unchanged.
    if (const auto suite = defaults()) {
        const auto contents = suite->dictionaryRepresentationIfReadable();
        // An existing suite that cannot be read throws here, before any override is looked at.
        if (!contents) throw platform::FileError(platform::FileErrorCode::fileReadUnknown, suite->filePath());
        overrides = overridesFrom(
            [&](const char* key) -> StoredValue {
                // Each key is looked up in this one snapshot, so all five come from the same read.
                const auto found = contents->find(key);
                if (found == contents->end()) return std::nullopt;
                return found->second;
            },
            *decoder_);
    }
    // With no override present, the file is never read. Otherwise the overridden fields come from
    // loadRawForUpdate, which throws on an existing unreadable file instead of answering empty()
    // and putting its values in their place.
    if (!overrides.hasPersistenceSensitiveOverrides()) return preferences;
    // The overridden fields are written back as stored: a file that is there but cannot be
    // read (nor its backup) throws, instead of putting empty()'s values over them.
    return overrides.restoringPersistedValues(preferences, loadRawForUpdate());
}

} // namespace brinkvault
