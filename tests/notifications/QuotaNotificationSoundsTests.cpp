/*
 * Tests for the rules that turn a configured quota-notification sound name into a sound. They
 * cover how a name is trimmed to a canonical form or seen as muted, and how it resolves to the
 * default sound, to silence or to an installed file. They also cover how a bundle sound is copied
 * into the library folder on first use, and which played, muted or failed outcome a bridge event
 * reports. Most fixtures derive from NotificationsTest, whose addSound and folder helpers lay out
 * bundle, library and app-group folders. The last test runs a separate process role that reads the
 * installed sounds across one failed read of the information list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NotificationsTestSupport.h"
#include "notifications/QuotaNotificationSounds.h"
#include "platform/DeviceHome.h"
#include "support/BuiltInGroupTraces.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace brinkvault::notificationstest {
namespace quota_notification_sounds_tests {

using platform::NotificationSound;
using Outcome = QuotaNotificationManager::QuotaBridgeEventSoundOutcome;

// Each case pairs a raw name with its expected canonical form and muted flag. Whitespace-only
// input has no canonical form, and differently spelled variants of one name share a short form.
// Muted names keep their trimmed spelling and still report true.
TEST(QuotaNotificationSoundNamesTest, CanonicalFormsAndMutedNames) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> canonical;
        bool muted;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"  \n", std::nullopt, false},
        {"Bubble-Up", "bu", false},
        {"bubble_up", "bu", false},
        {" BUBBLEUP ", "bu", false},
        {"newsflash", "bk", false},
        {"Chime", "Chime", false},
        {" Silent ", "Silent", true},
        {"MUTE", "MUTE", true},
        {"none", "none", true},
        {"Default", "Default", false},
    };
    for (const auto& item : cases) {
        // An absent name is labelled "<absent>" so a failing case can still be told apart.
        SCOPED_TRACE(item.name.value_or("<absent>"));
        EXPECT_EQ(canonicalSoundName(item.name), item.canonical);
        EXPECT_EQ(isMutedSoundName(item.name), item.muted);
    }
}

using QuotaNotificationSoundsTest = NotificationsTest;

// The cases show the resolution order. Absent, empty, blank and "Default" give the default sound,
// and muted names give nothing. A known name gives its file, but an unknown name such as "Chime"
// also gives nothing rather than the default.
TEST_F(QuotaNotificationSoundsTest, NamesResolveToDefaultSilenceOrAFile) {
    addSound(bundleFolder() / "Sounds", "bu.caf");
    // Files a hostile name would reach if it were read as a path.
    addSound(home.path(), "x.caf");
    // A hidden library file is placed so that ".hidden" and ".hidden.caf" would succeed if
    // dot-files were accepted as names.
    addSound(libraryFolder(), ".hidden.caf");
    struct Case {
        std::optional<std::string> name;
        std::optional<NotificationSound> expected;
    };
    // The last case is built with an explicit length of 4, so the NUL byte and the trailing "x"
    // stay in the name instead of leaving plain "bu".
    const Case cases[] = {
        {std::nullopt, NotificationSound::defaultSound()},
        {"", NotificationSound::defaultSound()},
        {"   ", NotificationSound::defaultSound()},
        {"Default", NotificationSound::defaultSound()},
        {" Silent ", std::nullopt},
        {"MUTE", std::nullopt},
        {"none", std::nullopt},
        {"Bubble-Up", NotificationSound::named("bu.caf")},
        {"Chime", std::nullopt},
        {"../x", std::nullopt},
        {"..\\x", std::nullopt},
        {".hidden", std::nullopt},
        {".hidden.caf", std::nullopt},
        {std::string("bu\0x", 4), std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name.value_or("<absent>"));
        EXPECT_EQ(notificationSound(item.name), item.expected);
    }
}

// Lookup ignores case, surrounding spaces and the extension: "ALERT", "Alert.wav" and " alert "
// all find Alert.caf. "Alerts" finds nothing, so a longer name never matches by prefix.
TEST_F(QuotaNotificationSoundsTest, InstalledFileIsFoundByWholeNameThenBaseName) {
    addSound(libraryFolder(), "Alert.caf");
    for (const char* name : {"alert.caf", "ALERT", "Alert.wav", " alert "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(installedSoundFileName(std::string(name)), "Alert.caf");
    }
    EXPECT_EQ(installedSoundFileName(std::string("Alerts")), std::nullopt);
}

// top.wav exists only directly in the bundle folder, so name lookup also searches that folder, not
// just Sounds.
TEST_F(QuotaNotificationSoundsTest, BundleSoundsPreferTheSoundsFolderAndTheirOwnExtension) {
    addSound(bundleFolder(), "top.wav");
    addSound(bundleFolder() / "Sounds", "both.aiff");
    addSound(bundleFolder(), "both.caf");
    addSound(bundleFolder() / "Sounds", "chosen.wav");
    addSound(bundleFolder() / "Sounds", "chosen.caf");
    EXPECT_EQ(resolvedSoundFileName(std::string("top")), "top.wav");
    EXPECT_EQ(resolvedSoundFileName(std::string("both")), "both.caf"); // extension order wins over folder
    EXPECT_EQ(resolvedSoundFileName(std::string("chosen.wav")), "chosen.wav");
    // Its own extension finds nothing and "chosen.aiff" + an extension names no file either.
    EXPECT_EQ(resolvedSoundFileName(std::string("chosen.aiff")), std::nullopt);
    // Given an explicit extension, bundleSoundURL returns the aiff inside Sounds, even though
    // name-only resolution of "both" picked both.caf.
    EXPECT_EQ(bundleSoundURL("both", "aiff"), bundleFolder() / "Sounds" / "both.aiff");
}

// The listing merges the library and app-group folders and keeps zeta.caf once. It accepts the
// upper-case extension of beep.WAV. It leaves out the text file, the hidden file and the symlink,
// even though the link's target is a real sound file.
TEST_F(QuotaNotificationSoundsTest, ListingKeepsSoundFilesOnceSortedByDisplayName) {
    addSound(libraryFolder(), "beep.WAV");
    addSound(libraryFolder(), "zeta.caf");
    addSound(appGroupFolder(), "zeta.caf");
    addSound(appGroupFolder(), "alpha_tone.aiff");
    writeFile(libraryFolder() / "Readme.txt", "not a sound");
    addSound(libraryFolder(), ".secret.caf");
    // The link is created before its target exists. The target is added on the next line, so the
    // listing must skip the link for being a link, not for dangling.
    std::filesystem::create_symlink(home.path() / "elsewhere.caf", libraryFolder() / "linked.caf");
    addSound(home.path(), "elsewhere.caf");
    EXPECT_EQ(installedSoundFileNames(), (std::vector<std::string>{"alpha_tone.aiff", "beep.WAV", "zeta.caf"}));
}

// A plain file sits at the app-group path, so listing yields nothing, yet the library folder still
// gets created. notificationSoundsDirectory, by contrast, throws FileError in this layout.
TEST_F(QuotaNotificationSoundsTest, ListingCreatesTheLibraryFolderAndSurvivesAMissingAppGroupFolder) {
    writeFile(appGroupFolder(), "a file where the folder should be");
    EXPECT_TRUE(installedSoundFileNames().empty());
    EXPECT_TRUE(std::filesystem::is_directory(libraryFolder()));
    EXPECT_THROW(notificationSoundsDirectory(), platform::FileError);
}

// "my__chime-01.wav" becomes "My Chime 01": the extension is dropped, runs of underscores and
// hyphens become one space, and each word is capitalized with the rest lowercased ("ALERT" becomes
// "Alert").
TEST(QuotaNotificationSoundDisplayNameTest, SeparatorsBecomeSpacesAndWordsAreCapitalized) {
    struct Case {
        const char* fileName;
        const char* expected;
    };
    for (const Case& item : {Case{"my__chime-01.wav", "My Chime 01"}, Case{"ALERT.caf", "Alert"},
                             Case{"crystal_hit.caf", "Crystal Hit"}}) {
        SCOPED_TRACE(item.fileName);
        EXPECT_EQ(soundDisplayName(item.fileName), item.expected);
    }
}

TEST_F(QuotaNotificationSoundsTest, FirstUseCopiesTheBundleSoundAndLaterUsesCopyNothing) {
    const auto source = addSound(bundleFolder() / "Sounds", "bu.caf");
    // The source gets a known modification date so the installed copy's date can be compared with
    // it.
    platform::FileSystem::setModificationDate(source, platform::Date(700000000));
    EXPECT_EQ(notificationSound(std::string("bubbleup")), NotificationSound::named("bu.caf"));
    const auto installed = libraryFolder() / "bu.caf";
    ASSERT_TRUE(std::filesystem::is_regular_file(installed));
    // The fresh copy carries the source's size and date, so soundFilesMatch accepts the pair.
    EXPECT_TRUE(soundFilesMatch(source, installed));

    // Same size, date 0.5 s apart: the installed copy stays, even with other bytes.
    writeFile(installed, std::string(std::filesystem::file_size(source), 'x'));
    platform::FileSystem::setModificationDate(installed, platform::Date(700000000.5));
    EXPECT_EQ(notificationSound(std::string("bubbleup")), NotificationSound::named("bu.caf"));
    // The 'x' filler survives, which shows the sound was served from the existing copy and nothing
    // was copied again.
    EXPECT_EQ(platform::FileSystem::readFile(installed).front(), 'x');

    // 1.0 s apart: replaced.
    platform::FileSystem::setModificationDate(installed, platform::Date(700000001));
    // installSoundIfNeeded applies the same size-and-date check directly. Reading 'c' instead of
    // 'x' afterwards shows the copy was overwritten from the bundle.
    installSoundIfNeeded("bu.caf");
    EXPECT_EQ(platform::FileSystem::readFile(installed).front(), 'c');
}

// Equal dates but sizes of 10 and 11 do not match. A missing second file also gives false rather
// than throwing.
TEST_F(QuotaNotificationSoundsTest, FilesMatchOnlyWithEqualSizes) {
    const auto first = addSound(libraryFolder(), "one.caf", 10);
    const auto second = addSound(libraryFolder(), "two.caf", 11);
    platform::FileSystem::setModificationDate(first, platform::Date(1000));
    platform::FileSystem::setModificationDate(second, platform::Date(1000));
    EXPECT_FALSE(soundFilesMatch(first, second));
    EXPECT_FALSE(soundFilesMatch(first, libraryFolder() / "missing.caf"));
}

// "nowhere" names no file, yet the event still gets the default sound rather than silence. Only
// turning the master switch off yields nullopt.
TEST_F(QuotaNotificationSoundsTest, EventSoundFallsBackToDefaultUnlessMuted) {
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.notificationSoundSettings.eventSoundNames["quotaThreshold"] = "nowhere";
    EXPECT_EQ(notificationSound(QuotaNotificationSoundEvent::quotaThreshold, preferences), NotificationSound::defaultSound());
    preferences.notificationSoundSettings.masterEnabled = false;
    EXPECT_EQ(notificationSound(QuotaNotificationSoundEvent::quotaThreshold, preferences), std::nullopt);
}

// Fixture that saves sound preferences to the store and plays the bridge-approval sound with no
// explicit name, so each play reads the stored settings.
class BridgeEventSoundTest : public NotificationsTest {
protected:
    void saveSettings(bool masterEnabled, std::map<std::string, std::string> eventNames) {
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        preferences.notificationSoundSettings.masterEnabled = masterEnabled;
        preferences.notificationSoundSettings.eventSoundNames = std::move(eventNames);
        preferencesStore().save(preferences);
    }

    Outcome play() {
        return QuotaNotificationManager::playBridgeEventSound(QuotaNotificationSoundEvent::bridgeApproval, std::nullopt,
                                                              preferencesStore());
    }
};

TEST_F(BridgeEventSoundTest, OutcomesFollowSwitchesNamesAndFiles) {
    // Glass.aiff in the system sounds folder is the file an explicit "Default" ends up playing.
    addSound(platform::SoundPlayer::systemSoundsFolder(), "Glass.aiff");
    struct Case {
        const char* name;
        bool masterEnabled;
        std::map<std::string, std::string> eventNames;
        bool doNotDisturb;
        bool addBu;
        Outcome expected;
        std::vector<std::string> events;
    };
    // The cases run in order on one fixture, so files persist between them. bu.wav is added only
    // in the last case, after the case that must fail without it.
    const Case cases[] = {
        {"do not disturb", true, {{"bridgeApproval", "default"}}, true, false, Outcome::mutedByPreference, {}},
        {"master off", false, {}, false, false, Outcome::mutedByPreference, {}},
        {"muted name", true, {{"bridgeApproval", "silent"}}, false, false, Outcome::mutedByPreference, {}},
        {"explicit default", true, {{"bridgeApproval", "Default"}}, false, false, Outcome::played, {"play Glass.aiff"}},
        {"settings default without bu", true, {}, false, false, Outcome::lookupFailed, {}},
        {"settings default with bu", true, {}, false, true, Outcome::played, {"play bu.wav"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        saveSettings(item.masterEnabled, item.eventNames);
        // The do-not-disturb default is written on every pass, so the first case's true does not
        // carry into the later cases.
        setStandardDefault("mac.workbench.header.dnd.on", item.doNotDisturb);
        if (item.addBu) addSound(bundleFolder(), "bu.wav");
        // Recorded events are cleared on each pass so only this call's plays are compared.
        platform::SoundPlayer::clearRecordedEvents();
        EXPECT_EQ(play(), item.expected);
        EXPECT_EQ(platform::SoundPlayer::recordedEvents(), item.events);
    }
    EXPECT_FALSE(std::filesystem::exists(libraryFolder() / "bu.wav")); // played in place, never copied
}

// With the workbench sound switch off, the outcome is muted before any play is tried. A player
// that refuses playback shows up as lookupFailed, and lifting the refusal plays Ping.caf normally.
TEST_F(BridgeEventSoundTest, WorkbenchSwitchOffMutesAndARefusingPlayerFails) {
    addSound(libraryFolder(), "Ping.caf");
    saveSettings(true, {{"bridgeApproval", "ping"}});
    setStandardDefault("mac.workbench.header.sound.on", false);
    EXPECT_EQ(play(), Outcome::mutedByPreference);
    setStandardDefault("mac.workbench.header.sound.on", true);
    platform::SoundPlayer::refusePlayForTesting(true);
    EXPECT_EQ(play(), Outcome::lookupFailed);
    platform::SoundPlayer::refusePlayForTesting(false);
    EXPECT_EQ(play(), Outcome::played);
}

TEST_F(BridgeEventSoundTest, AFileThatIsNotASoundFails) {
    // The file exists under the configured name but holds plain text, so resolving it to a
    // playable sound fails.
    writeFile(libraryFolder() / "Fake.caf", "not a sound at all");
    saveSettings(true, {{"bridgeApproval", "Fake"}});
    EXPECT_EQ(play(), Outcome::lookupFailed);
}

// Group written into the information list; chime.wav is placed only under this group's container.
const std::string configuredGroup = "group.test.sounds.configured";

// The installed sounds, with one put in the app group's folder of this build's group, a
// line a call.
testsupport::CallerAnswer installedSounds(const std::string&) {
    // The folder sits under the device home for the configured group. It is created, along with a
    // "RIFF" file, before the returned callable is first run.
    const auto folder = platform::DeviceHome::home() / "GroupContainers" / configuredGroup / "NotificationSounds";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "chime.wav") << "RIFF";
    // The callable joins the installed file names with commas, or answers "none" when the list is
    // empty.
    return [] {
        std::string names;
        for (const auto& name : installedSoundFileNames()) names += (names.empty() ? "" : ",") + name;
        return names.empty() ? std::string("none") : names;
    };
}

// Prints the installed sounds across one failed read of the information list its first
// argument names.
int printSoundsAfterUnreadableList(const std::vector<std::string>& arguments) {
    return testsupport::printAnswersAcrossOneFailedRead(arguments, installedSounds);
}
// The role is registered under a fixed name so a fresh process can look it up and run
// printSoundsAfterUnreadableList.
const testsupport::FreshProcessRole soundsAfterUnreadableList("QuotaNotificationSoundsTests.soundsAfterUnreadableList",
                                                              printSoundsAfterUnreadableList);

// The app group's sounds folder is made on lookup and is where sounds are imported: never
// the built-in group's.
TEST(QuotaNotificationSoundsUnreadableListTest, TheBuiltInGroupsFolderIsNeverMadeAndTheListIsReadAgain) {
    // The information list for the configured group is written into a temporary home. The role is
    // expected to answer "none" first and "chime.wav" after the list is read again.
    const testsupport::TemporaryHome home;
    const auto infoPath = testsupport::writeInformationList(home.path(), configuredGroup);
    testsupport::expectAnswersAcrossOneFailedRead(soundsAfterUnreadableList, infoPath, "installed sounds", "none",
                                                  "chime.wav");
}

}  // namespace quota_notification_sounds_tests
} // namespace brinkvault::notificationstest
