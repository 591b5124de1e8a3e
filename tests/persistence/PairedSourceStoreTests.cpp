/*
 * Pins down the paired-source list, kept as JSON in the app group container, and the device's
 * pairing token, kept in user defaults. The first fixture makes the in-memory fake the account
 * key-value store's default, fixes the clock at `now` and rebuilds the store once the group ID is
 * set. Each test then drives registerToken, setEnabled, updateCatalogSyncedAt, remove and
 * restoreFromKVSBackupIfNeeded, and checks the file, its permissions and the token array mirrored
 * into the fake. A second fixture covers creating, rotating, trimming and clearing the device
 * token.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "persistence/QuotaPairedSourceStore.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"

namespace paired_source_store_tests {

using namespace brinkvault;
using platform::Data;
using platform::Date;
using platform::dataFromString;
using platform::InMemoryKeyValueStore;
using platform::stringFromData;

// 2025-03-04T05:06:07Z
const Date now = Date::fromTimeIntervalSince1970(1741064767);
const std::string group = "group.test.paired";
const std::string tokenA = "0123456789abcdef0123456789abcdef";
const std::string tokenB = "fedcba9876543210fedcba9876543210";

// Builds a snapshot generated 30 seconds before `now` with `providerCount` empty credits-only
// providers named p0, p1 and so on, so registration tests can check lastSnapshotAt (now minus 30)
// and lastProviderCount.
QuotaSnapshot snapshotFrom(std::optional<QuotaSnapshotSource> source, int providerCount) {
    std::vector<ProviderQuota> providers;
    for (int index = 0; index < providerCount; ++index) {
        providers.emplace_back("p" + std::to_string(index), "P" + std::to_string(index), std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::vector<QuotaWindow>{},
                               QuotaProviderStrategy::creditsOnly, std::nullopt, std::nullopt);
    }
    return QuotaSnapshot(1, now.addingTimeInterval(-30), std::move(source), std::move(providers));
}

// A device home, a fixed clock and a fake standing in for the default key-value store.
class PairedSourceStoreTest : public ::testing::Test {
protected:
    PairedSourceStoreTest() {
        // Makes the fake the process-wide default store before any test body runs; the `backup`
        // member is already built here because member initializers run before the constructor
        // body.
        platform::AccountKeyValueStore::setDefaultStore(backup);
        configuration.appGroupID = group;
    }
    // Resets the default store so that no later test reaches this fixture's fake after it is
    // destroyed.
    ~PairedSourceStoreTest() override { platform::AccountKeyValueStore::setDefaultStore(nullptr); }

    // The path the store is expected to use: the temporary home's GroupContainers folder, then the
    // group ID, then a fixed file name. Tests read, overwrite or delete it directly.
    std::filesystem::path path() const { return home.path() / "GroupContainers" / group / "quota-paired-sources.json"; }
    void writeFile(const std::string& content) {
        // Creates the container folder first, so a test can plant content before the store has
        // written anything.
        std::filesystem::create_directories(path().parent_path());
        platform::FileSystem::writeAtomically(path(), dataFromString(content));
    }
    std::string fileContent() const { return stringFromData(platform::FileSystem::readFile(path())); }
    std::optional<std::string> backedUpTokens() const {
        // Reads the key the store mirrors pairing tokens to; nullopt means nothing was ever
        // written under it.
        const auto value = backup->data("quota_paired_tokens_v1");
        if (!value) return std::nullopt;
        return stringFromData(*value);
    }
    std::vector<std::string> tokensOf(const QuotaPairedSourceList& list) const {
        std::vector<std::string> tokens;
        for (const auto& entry : list.entries) tokens.push_back(entry.pairingToken);
        return tokens;
    }

    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock{now};
    std::shared_ptr<InMemoryKeyValueStore> backup = std::make_shared<InMemoryKeyValueStore>();
    QuotaSyncConfiguration configuration;
    QuotaPairedSourceStore store{configuration};

    // Member initializers run before the constructor body, so `store` was first built before
    // appGroupID was set; rebuilding it here gives it the configuration with the group.
    void SetUp() override { store = QuotaPairedSourceStore(configuration); }
};

// --- the file's form --------------------------------------------------------------------------

TEST_F(PairedSourceStoreTest, MissingKeysDecodeWithTheirDefaults) {
    const auto decode = [&](const std::string& json) {
        return store.decoder().decode<QuotaPairedSourceList>(std::string_view(json));
    };
    // An empty object must equal the empty list, and a version given on its own is taken as is.
    EXPECT_EQ(decode("{}"), QuotaPairedSourceList::empty());
    EXPECT_EQ(decode(R"({"version":3})").version, 3);

    // An entry with only its token gets version 1, addedAt from the manual clock, the name "Shared
    // Mac" and isEnabled true.
    const auto list = decode(R"({"entries":[{"pairingToken":"t"}]})");
    EXPECT_EQ(list.version, 1);
    ASSERT_EQ(list.entries.size(), 1u);
    QuotaPairedSource expected;
    expected.pairingToken = "t";
    expected.addedAt = now;
    EXPECT_EQ(list.entries[0], expected);
    EXPECT_EQ(list.entries[0].sourceName, "Shared Mac");
    EXPECT_TRUE(list.entries[0].isEnabled);

    // A missing pairingToken, or an addedAt with a fractional second, fails the whole decode
    // instead of falling back to a default.
    EXPECT_THROW(decode(R"({"entries":[{"sourceName":"no token"}]})"), platform::DecodingError);
    EXPECT_THROW(decode(R"({"entries":[{"pairingToken":"t","addedAt":"2025-03-04T05:06:07.5Z"}]})"),
                 platform::DecodingError);
}

TEST_F(PairedSourceStoreTest, SavedListsArePrettySortedPrivateAndBackedUp) {
    // Builds three entries, the third a copy of the first, so the test can show that duplicates
    // survive in both the file and the backup.
    QuotaPairedSourceList list;
    QuotaPairedSource entry;
    entry.pairingToken = tokenA;
    entry.sourceName = "Studio";
    entry.addedAt = now;
    list.entries = {entry};
    entry.pairingToken = tokenB;
    list.entries.push_back(entry);
    list.entries.push_back(list.entries[0]);
    store.save(list);

    // Expects pretty printing with sorted keys and " : " separators, so addedAt is the first key
    // in each entry.
    EXPECT_TRUE(fileContent().starts_with("{\n  \"entries\" : [\n    {\n      \"addedAt\" : \"2025-03-04T05:06:07Z\",\n"
                                          "      \"isEnabled\" : true,\n      \"pairingToken\" : \""))
        << fileContent();
    EXPECT_EQ(store.load(), list);
    // The file must be readable and writable by its owner only; masking with perms::all drops
    // special bits before the comparison.
    EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Compact, in list order, duplicates kept, on the default store.
    EXPECT_EQ(backedUpTokens(), "[\"" + tokenA + "\",\"" + tokenB + "\",\"" + tokenA + "\"]");
    // One save leads to exactly one synchronize call on the fake.
    EXPECT_EQ(backup->synchronizeCount(), 1);
}

TEST_F(PairedSourceStoreTest, DisplayNames) {
    QuotaPairedSource entry;
    // Each case is sourceName, hostName and the expected displayName. A trimmed name wins, a blank
    // name falls back to the host exactly as stored, and with neither the result is "Shared Mac".
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases{
        {"  Studio  ", std::nullopt, "Studio"},
        {" \n ", std::string(" host "), " host "},
        {" \t", std::nullopt, "Shared Mac"},
    };
    for (const auto& [name, host, expected] : cases) {
        entry.sourceName = name;
        entry.hostName = host;
        EXPECT_EQ(entry.displayName(), expected);
    }
}

// --- changes ----------------------------------------------------------------------------------

TEST_F(PairedSourceStoreTest, RegisteringByNameRenamesOrAppends) {
    // tokenA is added at `now` and tokenB ten seconds later. Registering tokenA again renames it
    // in place, keeps its position and addedAt, and adds no second entry.
    store.registerToken(tokenA, "Studio");
    clock.advance(10);
    store.registerToken(tokenB, "Laptop");
    store.registerToken(tokenA, "Desk");
    const auto list = store.load();
    ASSERT_EQ(tokensOf(list), (std::vector<std::string>{tokenA, tokenB}));
    EXPECT_EQ(list.entries[0].sourceName, "Desk");
    EXPECT_EQ(list.entries[0].addedAt, now);
    EXPECT_EQ(list.entries[1].addedAt, now.addingTimeInterval(10));
    EXPECT_TRUE(list.entries[1].isEnabled);
}

TEST_F(PairedSourceStoreTest, RegisteringASnapshotKeepsWhatTheUserChose) {
    // Sets user choices first (disabled, a catalog time), so the snapshot registration can be
    // shown to leave them alone while it copies the source's ID, host, platform, generation time
    // and provider count.
    store.registerToken(tokenA, "Studio");
    store.setEnabled(tokenA, false);
    store.updateCatalogSyncedAt(tokenA, now.addingTimeInterval(-5));
    store.registerToken(tokenA, snapshotFrom(QuotaSnapshotSource{"id-1", "Studio", "studio", "macOS 14.5.0"}, 3));
    // Advancing the clock before loading shows that reading the list does not restamp addedAt.
    clock.advance(60);
    auto entry = store.load().entries.at(0);
    EXPECT_EQ(entry.sourceID, "id-1");
    EXPECT_EQ(entry.hostName, "studio");
    EXPECT_EQ(entry.platformLabel, "macOS 14.5.0");
    EXPECT_EQ(entry.lastSnapshotAt, now.addingTimeInterval(-30));
    EXPECT_EQ(entry.lastProviderCount, 3);
    EXPECT_FALSE(entry.isEnabled);
    EXPECT_EQ(entry.addedAt, now);
    EXPECT_EQ(entry.lastCatalogSyncedAt, now.addingTimeInterval(-5));

    // A snapshot without a source clears the source's fields.
    store.registerToken(tokenA, snapshotFrom(std::nullopt, 0));
    entry = store.load().entries.at(0);
    // With no source, the name falls back to the decoding default and the source fields go empty,
    // while isEnabled stays false.
    EXPECT_EQ(entry.sourceName, "Shared Mac");
    EXPECT_FALSE(entry.sourceID || entry.hostName || entry.platformLabel);
    EXPECT_EQ(entry.lastProviderCount, 0);
    EXPECT_FALSE(entry.isEnabled);

    // A new token registered by snapshot is appended enabled and stamped with the clock, which by
    // now is 60 seconds on.
    store.registerToken(tokenB, snapshotFrom(std::nullopt, 1));
    entry = store.load().entries.at(1);
    EXPECT_TRUE(entry.isEnabled);
    EXPECT_EQ(entry.addedAt, now.addingTimeInterval(60));
}

TEST_F(PairedSourceStoreTest, UnknownTokensWriteNothingExceptOnRemoval) {
    store.registerToken(tokenA, "Studio");
    const std::string saved = fileContent();
    const int writes = backup->setDataCount();

    // None of these match a listed token: tokenB is absent, and the 31-character prefix and the
    // leading space show that matching is exact, with no trimming. No call may change the file or
    // add a backup write.
    store.setEnabled(tokenB, false);
    store.updateCatalogSyncedAt(tokenB, now);
    store.setEnabled(tokenA.substr(0, 31), false);
    store.setEnabled(" " + tokenA, false);
    EXPECT_EQ(fileContent(), saved);
    EXPECT_EQ(backup->setDataCount(), writes);

    // Removal saves even when nothing matches. With the file deleted, removing an unknown token
    // still writes the backup once, as an empty array, and the list loads empty.
    std::filesystem::remove(path());
    store.remove(tokenB);
    EXPECT_EQ(backup->setDataCount(), writes + 1);
    EXPECT_EQ(store.load(), QuotaPairedSourceList::empty());
    EXPECT_EQ(backedUpTokens(), "[]");
}

TEST_F(PairedSourceStoreTest, RemovalDropsEveryEntryOfTheToken) {
    QuotaPairedSourceList list;
    // The list is written straight through save so it can hold tokenA twice and a version other
    // than 1.
    for (const auto& token : {tokenA, tokenB, tokenA}) {
        QuotaPairedSource entry;
        entry.pairingToken = token;
        list.entries.push_back(entry);
    }
    list.version = 7;
    store.save(list);
    // Both tokenA entries go, and the version read back stays 7 rather than being reset.
    store.remove(tokenA);
    EXPECT_EQ(tokensOf(store.load()), std::vector<std::string>{tokenB});
    EXPECT_EQ(store.load().version, 7);
    EXPECT_EQ(backedUpTokens(), "[\"" + tokenB + "\"]");
}

TEST_F(PairedSourceStoreTest, ChangesRefuseADamagedFileAndKeepFileAndBackup) {
    // A valid registration first gives a known backup value and write count to compare against
    // after every refused change.
    store.registerToken(tokenB, "Laptop");
    const std::optional<std::string> goodBackup = backedUpTokens();
    const int backupWrites = backup->setDataCount();

    // Each pair names a kind of damage and the file text that carries it. Every text includes
    // tokenA, so the error message can be checked for it.
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"broken JSON", R"({"entries":[{"pairingToken":")" + tokenA + R"(")"},
        {"an entry without its token", R"({"entries":[{"pairingToken":")" + tokenA + R"("},{"sourceName":"x"}]})"},
        {"a date with a fraction",
         R"({"entries":[{"pairingToken":")" + tokenA + R"(","addedAt":"2025-03-04T05:06:07.5Z"}]})"},
        {"a list that is not an object", "[\"" + tokenA + "\"]"},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"register by name", [&] { store.registerToken(tokenB, "Laptop"); }},
        {"register a snapshot", [&] { store.registerToken(tokenB, snapshotFrom(std::nullopt, 1)); }},
        {"enable", [&] { store.setEnabled(tokenA, true); }},
        {"catalog time", [&] { store.updateCatalogSyncedAt(tokenA, now); }},
        {"remove", [&] { store.remove(tokenB); }},
    };
    // For each damage, load swallows the failure and returns the empty list. Every change must
    // throw unreadableList and leave the file exactly as planted.
    for (const auto& [damage, content] : damaged) {
        writeFile(content);
        EXPECT_EQ(store.load(), QuotaPairedSourceList::empty()) << damage;
        for (const auto& [change, run] : changes) {
            try {
                run();
                ADD_FAILURE() << change << " accepted " << damage;
            } catch (const QuotaPairedSourceStoreError& error) {
                EXPECT_EQ(error.kind(), QuotaPairedSourceStoreError::Kind::unreadableList);
                // The error text must not contain the first eight characters of the token in the
                // damaged file.
                EXPECT_EQ(std::string(error.what()).find(tokenA.substr(0, 8)), std::string::npos) << error.what();
            }
            EXPECT_EQ(fileContent(), content) << change << " / " << damage;
        }
    }
    // A folder in the file's place cannot be read either.
    std::filesystem::remove(path());
    // With a directory at the file's path, registration throws and the directory stays in place.
    std::filesystem::create_directory(path());
    EXPECT_THROW(store.registerToken(tokenA, "Studio"), QuotaPairedSourceStoreError);
    EXPECT_TRUE(std::filesystem::is_directory(path()));

    // No refused change, across all damages, may touch the backup.
    EXPECT_EQ(backup->setDataCount(), backupWrites);
    EXPECT_EQ(backedUpTokens(), goodBackup);
}

TEST_F(PairedSourceStoreTest, WithoutAContainerChangesFailWhenTheySave) {
    // An empty group ID gives the store no container. Load still answers empty, and register and
    // remove throw QuotaSnapshotStoreError when they try to save. setEnabled on an unlisted token
    // and restore never reach a save, so they throw nothing.
    configuration.appGroupID = "";
    const QuotaPairedSourceStore orphan(configuration);
    EXPECT_EQ(orphan.load(), QuotaPairedSourceList::empty());
    EXPECT_THROW(orphan.registerToken(tokenA, "Studio"), QuotaSnapshotStoreError);
    EXPECT_THROW(orphan.remove(tokenA), QuotaSnapshotStoreError);
    EXPECT_NO_THROW(orphan.setEnabled(tokenA, false));
    EXPECT_NO_THROW(orphan.restoreFromKVSBackupIfNeeded());
    EXPECT_EQ(backup->setDataCount(), 0);
}

// --- restore ----------------------------------------------------------------------------------

TEST_F(PairedSourceStoreTest, AnEmptyListIsRebuiltFromTheBackup) {
    // The backup holds two tokens. Restoring is checked once with no file and once with a file
    // whose entries array is empty.
    backup->setStorage({{"quota_paired_tokens_v1", dataFromString("[\"" + tokenA + "\",\"" + tokenB + "\"]")}});
    for (const std::optional<std::string>& before :
         {std::optional<std::string>(), std::optional<std::string>(R"({"entries":[]})")}) {
        if (before) writeFile(*before);
        else std::filesystem::remove(path());
        store.restoreFromKVSBackupIfNeeded();
        const auto list = store.load();
        ASSERT_EQ(tokensOf(list), (std::vector<std::string>{tokenA, tokenB}));
        for (const auto& entry : list.entries) {
            // Restored entries carry only the token, the name "Restored Mac", isEnabled true and
            // addedAt from the clock; no source or sync data is filled in.
            EXPECT_EQ(entry.sourceName, "Restored Mac");
            EXPECT_TRUE(entry.isEnabled);
            EXPECT_EQ(entry.addedAt, now);
            EXPECT_FALSE(entry.sourceID || entry.lastSnapshotAt || entry.lastCatalogSyncedAt);
        }
    }

    // Anything listed: nothing happens.
    store.registerToken("other", "Kept");
    // Once the list holds any entry, restore leaves the file as it is.
    const std::string kept = fileContent();
    store.restoreFromKVSBackupIfNeeded();
    EXPECT_EQ(fileContent(), kept);
}

TEST_F(PairedSourceStoreTest, AMissingOrUselessBackupRestoresNothing) {
    // Covers no backup key, an empty array, text that is not JSON, an object and an array of
    // numbers; none of them may create the file.
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional<std::string>("[]"), std::optional<std::string>("not json"),
          std::optional<std::string>("{\"tokens\":[]}"), std::optional<std::string>("[1,2]")}) {
        if (stored) backup->setStorage({{"quota_paired_tokens_v1", dataFromString(*stored)}});
        store.restoreFromKVSBackupIfNeeded();
        EXPECT_FALSE(std::filesystem::exists(path())) << stored.value_or("(none)");
    }
}

// --- this device's token ----------------------------------------------------------------------

class PairingTokenStoreTest : public ::testing::Test {
protected:
    testsupport::TemporaryHome home;
    // The token store reads and writes a user defaults suite of its own.
    QuotaPairingTokenStore tokens{platform::UserDefaults::suite("group.test.token")};
};

// Matches the token form the store is expected to produce: 32 lowercase hexadecimal characters.
bool isToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(PairingTokenStoreTest, TokensAreCreatedLazilyRotatedAndCleared) {
    // No token exists until currentToken creates one, stores it under the defaults key and returns
    // the same value on later calls.
    EXPECT_FALSE(tokens.storedToken());
    const std::string first = tokens.currentToken();
    EXPECT_TRUE(isToken(first)) << first;
    EXPECT_EQ(tokens.currentToken(), first);
    EXPECT_EQ(tokens.defaults->string("quota.cross_account.current_pairing_token"), first);

    // Rotation yields a different well-formed token and stores it. clearToken then reports true
    // and removes the key altogether.
    const std::string rotated = tokens.rotateToken();
    EXPECT_TRUE(isToken(rotated));
    EXPECT_NE(rotated, first);
    EXPECT_EQ(tokens.storedToken(), rotated);

    EXPECT_TRUE(tokens.clearToken());
    EXPECT_FALSE(tokens.defaults->object("quota.cross_account.current_pairing_token"));
}

TEST_F(PairingTokenStoreTest, StoredTokensAreTrimmedAndBlankOnesReplaced) {
    // A stored value is trimmed when read but not rewritten, so the raw defaults value keeps its
    // whitespace.
    tokens.defaults->set(platform::PropertyListValue("  abc \n"), "quota.cross_account.current_pairing_token");
    EXPECT_EQ(tokens.storedToken(), "abc");
    EXPECT_EQ(tokens.currentToken(), "abc");
    EXPECT_EQ(tokens.defaults->string("quota.cross_account.current_pairing_token"), "  abc \n");

    // A value that trims to nothing counts as no token, and currentToken replaces it with a fresh
    // one.
    tokens.defaults->set(platform::PropertyListValue("   "), "quota.cross_account.current_pairing_token");
    EXPECT_FALSE(tokens.storedToken());
    const std::string replaced = tokens.currentToken();
    EXPECT_TRUE(isToken(replaced));
    EXPECT_EQ(tokens.storedToken(), replaced);
}

}  // namespace paired_source_store_tests
