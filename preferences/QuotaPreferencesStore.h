#pragma once
// Keeps the preferences document in three places: the file "quota-preferences.json" in the
// app-group container (this device's copy), a byte backup of the file in the app group's
// user defaults (read when the file cannot be read), and a copy in the iCloud key-value
// store with an encoding marker beside it. Also keeps the device-local overrides.
//
// Every write migrates the document first; reads never do. The non-throwing file reads turn
// anything unreadable into QuotaUserPreferences::empty() and one "preferences_store"
// observation; key-value reads and writes record under "preferences_kvs".
//
// A plain value holding its configuration and two coders; copies share nothing mutable.
// No locks: it rests on the atomic file replacement and on the user defaults and the
// key-value store being safe for concurrent use. Any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "platform/JSON.h"
#include "platform/UserDefaults.h"
#include "preferences/QuotaPreferencesLocalOverrides.h"
#include "preferences/QuotaPreferencesStoreError.h"
#include "preferences/QuotaPreferencesSyncingStore.h"
#include "preferences/QuotaUserPreferences.h"

namespace brinkvault {

class QuotaPreferencesStore final : public QuotaPreferencesSyncingStore {
public:
    static constexpr const char* defaultPreferencesFilename = "quota-preferences.json";
    static constexpr const char* backupDataKey = "quota.preferences.backup.data";
    // The preferences file is read up to this size, far above any this system writes; a
    // larger one reads as unreadable, so the backup answers instead.
    static constexpr std::uint64_t maximumFileBytes = 4 * 1024 * 1024;
    // Written on save and push for the product's other programs; read nowhere here.
    static constexpr const char* preferMappedImageIconsKey = "quota.preferences.prefer_mapped_image_icons";

    // The device-local override keys.
    static constexpr const char* localAppLanguageOverrideKey = "quota.preferences.local_app_language_override";
    static constexpr const char* localPreferMappedImageIconsOverrideKey =
        "quota.preferences.local_prefer_mapped_image_icons_override";
    static constexpr const char* localConversationThemeOverrideKey =
        "quota.preferences.local_conversation_theme_override";
    static constexpr const char* localResetNotificationsOverrideKey =
        "quota.preferences.local_reset_notifications_override";
    static constexpr const char* localNotificationSoundSettingsOverrideKey =
        "quota.preferences.local_notification_sound_settings_override";

    // Only appGroupID and ubiquitousPreferencesKey are read.
    explicit QuotaPreferencesStore(QuotaSyncConfiguration configuration);

    QuotaSyncConfiguration configuration;

    // Pretty-printed with sorted keys, dates as seconds since 2001: equal documents give
    // equal bytes wherever they are encoded.
    const platform::JSONEncoder& encoder() const { return *encoder_; }
    const platform::JSONDecoder& decoder() const { return *decoder_; }

    // The container joined with "quota-preferences.json". Throws missingAppGroupContainer.
    std::filesystem::path preferencesURL() const;
    // The suite named appGroupID, or nullptr when it cannot be opened.
    std::shared_ptr<platform::UserDefaults> defaults() const;

    // ---- File reads ----------------------------------------------------------------------
    // The file, else (when it cannot be read at all) the backup; a file that reads but does
    // not decode throws the decoding error without trying the backup. Neither there: a
    // FileError fileNoSuchFile.

    // With the overrides applied.
    QuotaUserPreferences load() const;
    QuotaUserPreferences loadRaw() const;
    // As load()/loadRaw(), but any failure records one observation and gives empty()
    // (without overrides).
    QuotaUserPreferences loadOrEmpty() const override;
    QuotaUserPreferences loadRawOrEmpty() const override;
    // As loadRawOrEmpty(), but a file that is there and cannot be read, without a backup, or
    // a suite holding the backup that cannot be read, throws the read's FileError (recorded
    // first) instead of answering empty().
    QuotaUserPreferences loadRawForUpdate() const override;

    // ---- Writes ----------------------------------------------------------------------------

    // Migrates, writes the file atomically, then the backup bytes and the icons flag (each
    // skipped when the suite cannot be opened). Throws encoding, location and write errors;
    // nothing after a failed step is written.
    std::filesystem::path save(const QuotaUserPreferences& preferences) const override;
    platform::Data normalizedData(const QuotaUserPreferences& preferences) const override;
    // Migrates, encodes through the cloud blob codec and writes value and marker, unless
    // both already hold these bytes ("push_skip": no write, no synchronize). A failed
    // synchronize() records "push_sync_failed" and throws QuotaKeyValueStoreError
    // synchronizeFailed(key); the entries stay written.
    void pushToUbiquitousStore(const QuotaUserPreferences& preferences, QuotaKeyValueStore& store) const override;

    // ---- Key-value reads --------------------------------------------------------------------
    // Throws missingCloudValue (nothing recorded) when the key holds nothing; otherwise
    // records "load" before decoding, then throws the codec's or the decoder's error.

    QuotaUserPreferences loadFromUbiquitousStore(QuotaKeyValueStore& store) const override;
    // The copy the sync service may replace: a store that cannot be read throws
    // platform::KeyValueStoreReadError (nothing recorded), not missingCloudValue.
    QuotaUserPreferences loadRawFromUbiquitousStore(QuotaKeyValueStore& store) const override;

    // ---- Device-local overrides -------------------------------------------------------------
    // Each call opens the suite anew; without a suite loads give nothing and saves do
    // nothing. Nothing here throws. An absent value removes the key.

    void saveLocalAppLanguageOverride(std::optional<QuotaLanguagePreference> value) const;
    // Only a text that is exactly a case name.
    std::optional<QuotaLanguagePreference> loadLocalAppLanguageOverride() const;
    void saveLocalPreferMappedImageIconsOverride(std::optional<bool> value) const;
    // Only a stored Boolean; numbers and texts are no override.
    std::optional<bool> loadPreferMappedImageIconsOverride() const;
    void saveLocalConversationThemeOverride(std::optional<QuotaSessionConversationTheme> value) const;
    std::optional<QuotaSessionConversationTheme> loadLocalConversationThemeOverride() const;
    // Groups are kept as their JSON bytes; a group that cannot be encoded leaves the
    // previous value in place, and bytes that do not decode are no override.
    void saveLocalResetNotificationsOverride(const std::optional<QuotaResetNotificationSettings>& value) const;
    std::optional<QuotaResetNotificationSettings> loadLocalResetNotificationsOverride() const;
    void saveLocalNotificationSoundSettingsOverride(const std::optional<QuotaNotificationSoundSettings>& value) const;
    std::optional<QuotaNotificationSoundSettings> loadLocalNotificationSoundSettingsOverride() const;

    // The five overrides as stored now.
    QuotaPreferencesLocalOverrides loadLocalOverrides() const;
    QuotaUserPreferences applyStoredLocalOverrides(const QuotaUserPreferences& preferences) const override;
    // Without overrides: the argument unchanged, and the file is not read. Otherwise the
    // overridden fields take the stored file's values (empty()'s when neither the file nor
    // the backup is there, or the file does not decode; recorded as loadRawOrEmpty() does).
    // A file that is there but cannot be read, without a backup, throws its FileError, and
    // so does a suite (overrides, backup) that is there but cannot be read. The overrides
    // are taken from the one read of the suite that found it readable.
    QuotaUserPreferences preferencesForPersistence(const QuotaUserPreferences& preferences) const override;

private:
    // `failUnreadable`: a file that exists but cannot be read, without a backup, throws its
    // own error (loadOrEmpty records it first) instead of the missing-file error; a suite
    // holding the backup that cannot be read throws too.
    QuotaUserPreferences readFile(bool failUnreadable) const;
    QuotaUserPreferences loadOrEmpty(bool raw, bool failUnreadable) const;
    // `failUnreadable`: a store that cannot be read throws platform::KeyValueStoreReadError
    // instead of missingCloudValue.
    QuotaUserPreferences readUbiquitousStore(QuotaKeyValueStore& store, const std::string& caller,
                                             bool failUnreadable) const;
    void storeMappedImageIconsFlag(const QuotaUserPreferences& preferences) const;

    std::shared_ptr<const platform::JSONEncoder> encoder_;
    std::shared_ptr<const platform::JSONDecoder> decoder_;
};

} // namespace brinkvault
