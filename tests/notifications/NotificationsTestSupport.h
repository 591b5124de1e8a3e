/*
 * The fixture points BRINKVAULT_RESOURCES_DIR at the home's Resources folder, installs a fresh
 * UserNotificationCenter as the current one, and resets the recorded sound events and the main
 * queue. On teardown it waits for the centre to go idle before uninstalling it. The centre
 * finishes work asynchronously, so pending() and delivered() also wait for idle before taking a
 * snapshot. The path helpers and addSound let tests place sound files in the library, app-group or
 * bundle folders.
 */
#pragma once
// Shared set-up of the notification tests: a fresh device home with its own notification
// centre, a clock that only moves when told, bundle resources of the test's own, and small
// sound files made from their headers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncDefaults.h"
#include "notifications/QuotaNotificationManager.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainQueue.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "preferences/QuotaPreferencesStore.h"
#include "support/TemporaryHome.h"

namespace brinkvault::notificationstest {

// Sets an environment variable for the life of the object.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        // The getenv pointer is copied into a string before setenv runs, because setenv may
        // invalidate it. previous_ stays empty when the variable was unset, and the destructor
        // then unsets it rather than restoring it.
        if (const char* previous = std::getenv(name)) previous_ = previous;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copies are deleted so that exactly one object restores the variable.
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the fixture passes a string
    // literal.
    const char* name_;
    std::optional<std::string> previous_;
};

enum class SoundKind { caf, aiff, wav };

// The first bytes the player tells a kind by, and a little padding.
inline std::string soundBytes(SoundKind kind, std::size_t padding = 16) {
    std::string bytes;
    switch (kind) {
    case SoundKind::caf:
        bytes = std::string("caff\0\1\0\0", 8);
        break;
    case SoundKind::aiff:
        bytes = std::string("FORM\0\0\0\4AIFF", 12);
        break;
    case SoundKind::wav:
        bytes = std::string("RIFF\0\0\0\4WAVE", 12);
        break;
    }
    // The zero padding is appended after the header bytes, and its length is set by the caller.
    return bytes + std::string(padding, '\0');
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The parent folders are created first, and the stream truncates any existing file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Only all-lower or all-upper ".caf" and ".aiff" are recognised. Any other name, including ".Caf",
// ".mp3" or none, gets WAV bytes.
inline SoundKind kindOfName(const std::string& fileName) {
    const auto extension = std::filesystem::path(fileName).extension().string();
    if (extension == ".caf" || extension == ".CAF") return SoundKind::caf;
    if (extension == ".aiff" || extension == ".AIFF") return SoundKind::aiff;
    return SoundKind::wav;
}

// A fresh home with its own centre and resources folder; the clock starts at a fixed date.
class NotificationsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order (home, clock, resources_, center), not in this
    // list's order, so home.path() is already valid here.
    NotificationsTest()
        : resources_("BRINKVAULT_RESOURCES_DIR", (home.path() / "Resources").string()),
          center(std::make_shared<platform::UserNotificationCenter>(home.path() / "UserNotifications")) {
        std::filesystem::create_directories(home.path() / "Resources");
        platform::UserNotificationCenter::setCurrent(center);
        platform::SoundPlayer::clearRecordedEvents();
        platform::MainQueue::reset();
    }
    ~NotificationsTest() override {
        // Outstanding centre work finishes before the centre is uninstalled and the sound player
        // is reset.
        center->waitUntilIdle();
        platform::UserNotificationCenter::setCurrent(nullptr);
        platform::SoundPlayer::refusePlayForTesting(false);
        platform::SoundPlayer::clearRecordedEvents();
    }

    std::filesystem::path libraryFolder() const { return home.path() / "Library" / "Sounds"; }
    std::filesystem::path appGroupFolder() const {
        return home.path() / "GroupContainers" / QuotaSyncDefaults::shared().appGroupID / "NotificationSounds";
    }
    std::filesystem::path bundleFolder() const { return home.path() / "Resources"; }

    // A sound file whose kind follows its extension.
    std::filesystem::path addSound(const std::filesystem::path& folder, const std::string& fileName,
                                   std::size_t padding = 16) {
        const auto path = folder / fileName;
        writeFile(path, soundBytes(kindOfName(fileName), padding));
        return path;
    }

    void setStandardDefault(const char* key, bool value) {
        platform::UserDefaults::standard()->set(platform::PropertyListValue(value), key);
    }

    static QuotaSyncConfiguration configuration() { return QuotaSyncConfiguration{}; }
    QuotaPreferencesStore preferencesStore() const { return QuotaPreferencesStore(configuration()); }
    QuotaNotifyInboxStore inboxStore() const {
        return QuotaNotifyInboxStore(configuration(), home.path() / "inbox.sqlite");
    }

    std::vector<platform::PendingNotification> pending() {
        // Adds complete asynchronously, so the snapshot is taken only after the centre is idle.
        center->waitUntilIdle();
        return center->snapshot().pending;
    }
    std::vector<platform::DeliveredNotification> delivered() {
        center->waitUntilIdle();
        return center->snapshot().delivered;
    }

    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock{platform::Date(800000000)};

private:
    ScopedEnvironmentVariable resources_;

protected:
    std::shared_ptr<platform::UserNotificationCenter> center;
};

} // namespace brinkvault::notificationstest
