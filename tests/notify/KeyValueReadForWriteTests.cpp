// Every write that starts from what the account key-value store holds, with one read of
// kvs.sqlite failing: the stored data stays, the call reports the failure, and a later
// write, once the file reads again, still keeps what was stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "NotifyTestSupport.h"
#include "notify/QuotaNotifyUbiquitousMailboxService.h"
#include "persistence/QuotaSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "preferences/QuotaPreferencesStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "support/FaultInjectingVFS.h"
#include "support/TemporaryHome.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {
namespace key_value_read_for_write_tests {

using testsupport::FaultInjectingVFS;

// The one instant used throughout: the manual clock, the seeded and expected epochs and the
// preferences' updatedAt all take it, so values made at different steps compare equal.
const platform::Date now = platform::Date::fromTimeIntervalSince1970(1767225600); // 2026-01-01

// "ok", "unreadable" for the store's read error, else the error's text.
std::string outcomeOf(const std::function<void()>& call) {
    // The read-error handler must stay ahead of the std::exception one, so that error maps to
    // "unreadable" even if it also derives from std::exception; any other std::exception yields
    // its what() text, and anything else propagates to the test.
    try {
        call();
        return "ok";
    } catch (const platform::KeyValueStoreReadError&) {
        return "unreadable";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The same id fills the first and third fields and follows "Mac " in the second, so the registry
// keys read back by registryIDs are the bare ids such as "a".
QuotaSnapshotSource source(const std::string& id) { return QuotaSnapshotSource{id, "Mac " + id, id, "macOS 15.0.0"}; }

// Not sorted, unlike mailboxIDs: the expectations compare against the order loadSourceRegistry
// yields its keys, with "d" last.
std::vector<std::string> registryIDs(platform::KeyValueStore& store) {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : QuotaSnapshotStore::loadSourceRegistry(store)) ids.push_back(id);
    return ids;
}

std::vector<std::string> mailboxIDs(const QuotaNotifyUbiquitousMailboxService& mailbox,
                                    platform::KeyValueStore& store) {
    std::vector<std::string> ids;
    // "test" is the same caller tag the publishes use; sorting makes the comparison independent of
    // the order in which load returns entries.
    for (const auto& entry : mailbox.load(store, "test").entries) ids.push_back(entry.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A key unrelated to the publications; the session rows put 600 KiB (614400 bytes) under it before
// seeding and check after each write that it is still byte for byte the same.
const std::string otherKey = "quota_other_value";

// The published catalog's date tells the two catalogs of the test apart.
QuotaSessionCatalog catalogOf(int day) {
    // Day 1 is 86400 s after `now` and day 2 is 172800 s after it, so the seeded and the later
    // catalog differ only in updatedAt.
    return QuotaSessionCatalog(1, {}, {}, platform::Date::fromTimeIntervalSince1970(1767225600.0 + 86400.0 * day));
}
std::optional<platform::Date> publishedCatalogDate(const QuotaSessionStore& sessionStore,
                                                   platform::KeyValueStore& store) {
    // Reads the raw bytes under the configured catalog key; an absent key gives nullopt, while
    // bytes that fail to decode throw out of the expectation.
    const auto bytes = store.data(sessionStore.configuration().ubiquitousSessionCatalogKey);
    if (!bytes) return std::nullopt;
    return sessionStore.decoder().decode<QuotaSessionCatalog>(*bytes).updatedAt;
}

QuotaSessionTranscriptEnvelope envelopeOf(int day) {
    // Same day scheme as catalogOf, for the transcript key that publishedEnvelopeDate reads back.
    return QuotaSessionTranscriptEnvelope(1, platform::Date::fromTimeIntervalSince1970(1767225600.0 + 86400.0 * day),
                                          {});
}
std::optional<platform::Date> publishedEnvelopeDate(const QuotaSessionStore& sessionStore,
                                                    platform::KeyValueStore& store) {
    const auto bytes = store.data(sessionStore.configuration().ubiquitousSessionTranscriptKey);
    if (!bytes) return std::nullopt;
    return sessionStore.decoder().decode<QuotaSessionTranscriptEnvelope>(*bytes).updatedAt;
}

QuotaUserPreferences cloudPreferences() {
    // Only the currency code and time are set on an otherwise empty document, so reading "CHF"
    // back shows that the pushed copy, not a default, is what the store holds.
    QuotaUserPreferences document = QuotaUserPreferences::empty();
    document.displayCurrencyCode = "CHF";
    document.updatedAt = now;
    return document;
}

TEST(KeyValueReadForWrite, AFailedReadKeepsTheStoredDataAndFailsTheWrite) {
    // Held for the whole test, around every store opened below, so the read faults armed per row
    // act on the store's file reads.
    const testsupport::ScopedFaultInjectingVFS vfs;
    // Pins the clock at `now` for any time the stores read while seeding and writing.
    const platform::ScopedManualClock clock{now};
    const QuotaNotifyUbiquitousMailboxService mailbox{QuotaSyncConfiguration{}};
    const QuotaSessionStore sessionStore{QuotaSyncConfiguration{}};
    const QuotaPreferencesStore preferencesStore{QuotaSyncConfiguration{}};

    // One row per write that first reads what the store holds: seed it, let that read fail once,
    // then check nothing was lost and that a fault-free retry succeeds.
    struct Case {
        const char* name;
        std::function<void(platform::KeyValueStore&)> seed;
        // The write under test: "ok" or how it reported its failure.
        std::function<std::string(platform::KeyValueStore&)> write;
        // Expected result of `write` while the fault is armed: "false" where the call returns a
        // bool, "unreadable" where it throws the read error.
        std::string failure;
        // What the store holds after the failed write, then after a later successful one.
        std::function<void(platform::KeyValueStore&)> expectKept;
        std::function<void(platform::KeyValueStore&)> expectAfterLaterWrite;
    };
    // Computed once outside the rows so both epoch checks compare with the value the seed call
    // must produce from "seeded".
    const std::string seededEpoch = QuotaSameAccountSyncV2::makeEpoch(now, "seeded");
    const std::vector<Case> cases{
        {"source registry",
         [](auto& store) {
             // A failed ASSERT_TRUE here returns only from this lambda; the loop below still runs
             // synchronize and the later steps for this row.
             for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(QuotaSnapshotStore::registerSource(source(id), store));
         },
         [](auto& store) { return QuotaSnapshotStore::registerSource(source("d"), store) ? "ok" : "false"; }, "false",
         [](auto& store) { EXPECT_EQ(registryIDs(store), (std::vector<std::string>{"a", "b", "c"})); },
         [](auto& store) { EXPECT_EQ(registryIDs(store), (std::vector<std::string>{"a", "b", "c", "d"})); }},
        {"notify mailbox",
         [&](auto& store) {
             for (const char* id : {"e1", "e2", "e3"}) {
                 mailbox.publish(testsupport::notifyEnvelope(id, now), store, "test", 10);
             }
         },
         [&](auto& store) {
             // publish reports failure by throwing, so it goes through outcomeOf instead of
             // returning a flag like registerSource.
             return outcomeOf([&] { mailbox.publish(testsupport::notifyEnvelope("e4", now), store, "test", 10); });
         },
         "unreadable",
         [&](auto& store) { EXPECT_EQ(mailboxIDs(mailbox, store), (std::vector<std::string>{"e1", "e2", "e3"})); },
         [&](auto& store) {
             EXPECT_EQ(mailboxIDs(mailbox, store), (std::vector<std::string>{"e1", "e2", "e3", "e4"}));
         }},
        {"session catalog publication",
         [&](auto& store) {
             // Written before the catalog, so every later catalog write has to carry a store that
             // already holds a large unrelated value.
             store.setData(platform::Data(600 * 1024, 'x'), otherKey);
             sessionStore.pushCatalogToUbiquitousStore(catalogOf(1), store, "test");
         },
         [&](auto& store) {
             return outcomeOf([&] { sessionStore.pushCatalogToUbiquitousStore(catalogOf(2), store, "test"); });
         },
         "unreadable",
         [&](auto& store) {
             // After the failed publish the day-1 catalog and the filler are both unchanged.
             EXPECT_EQ(publishedCatalogDate(sessionStore, store), catalogOf(1).updatedAt);
             EXPECT_EQ(store.data(otherKey), platform::Data(600 * 1024, 'x'));
         },
         [&](auto& store) {
             // The retry in the third store publishes day 2 and still leaves the filler intact.
             EXPECT_EQ(publishedCatalogDate(sessionStore, store), catalogOf(2).updatedAt);
             EXPECT_EQ(store.data(otherKey), platform::Data(600 * 1024, 'x'));
         }},
        {"session transcript envelope publication",
         [&](auto& store) {
             // Same filler setup as the catalog row, for the transcript envelope key.
             store.setData(platform::Data(600 * 1024, 'x'), otherKey);
             sessionStore.pushTranscriptEnvelopeToUbiquitousStore(envelopeOf(1), store, "test");
         },
         [&](auto& store) {
             return outcomeOf(
                 [&] { sessionStore.pushTranscriptEnvelopeToUbiquitousStore(envelopeOf(2), store, "test"); });
         },
         "unreadable",
         [&](auto& store) {
             // The failed push leaves the day-1 envelope in place.
             EXPECT_EQ(publishedEnvelopeDate(sessionStore, store), envelopeOf(1).updatedAt);
             EXPECT_EQ(store.data(otherKey), platform::Data(600 * 1024, 'x'));
         },
         [&](auto& store) {
             EXPECT_EQ(publishedEnvelopeDate(sessionStore, store), envelopeOf(2).updatedAt);
             EXPECT_EQ(store.data(otherKey), platform::Data(600 * 1024, 'x'));
         }},
        {"preferences copy the sync service may replace",
         [&](auto& store) { preferencesStore.pushToUbiquitousStore(cloudPreferences(), store); },
         [&](auto& store) { return outcomeOf([&] { preferencesStore.loadRawFromUbiquitousStore(store); }); },
         "unreadable",
         [&](auto& store) {
             // Here the call under test is the raw load itself; after it failed, and again after
             // it succeeded, the pushed "CHF" copy is still what the store holds.
             EXPECT_EQ(preferencesStore.loadRawFromUbiquitousStore(store).displayCurrencyCode, "CHF");
         },
         [&](auto& store) {
             EXPECT_EQ(preferencesStore.loadRawFromUbiquitousStore(store).displayCurrencyCode, "CHF");
         }},
        {"same-account sync epoch",
         [](auto& store) {
             // A null first argument leaves only the account store to bootstrap; the epoch
             // returned must be the one makeEpoch derives from `now` and "seeded".
             EXPECT_EQ(QuotaSameAccountSyncV2::ensureBootstrapped(nullptr, &store, now, "seeded").epoch,
                       QuotaSameAccountSyncV2::makeEpoch(now, "seeded"));
         },
         [](auto& store) {
             // A second bootstrap offers "new"; both checks expect seededEpoch, so neither the
             // failed read nor the successful retry replaces the stored epoch.
             return outcomeOf([&] { QuotaSameAccountSyncV2::ensureBootstrapped(nullptr, &store, now, "new"); });
         },
         "unreadable",
         [&](auto& store) { EXPECT_EQ(QuotaSameAccountSyncV2::cloudEpoch(store), seededEpoch); },
         [&](auto& store) { EXPECT_EQ(QuotaSameAccountSyncV2::cloudEpoch(store), seededEpoch); }},
    };

    for (const Case& testCase : cases) {
        // Tags any failure below with the row's name.
        SCOPED_TRACE(testCase.name);
        // A home of its own per row, so one row's stored data never reaches the next.
        const testsupport::TemporaryHome home;
        {
            platform::AccountKeyValueStore store;
            testCase.seed(store);
            // Seeded values must reach the file before this store is dropped, since the next store
            // reads them from there.
            ASSERT_TRUE(store.synchronize());
        }
        {
            // A store of its own: its first read opens the file afresh and reads it.
            platform::AccountKeyValueStore store;
            // Exactly one read fails: the first one the write makes.
            FaultInjectingVFS::failNextReads(1);
            EXPECT_EQ(testCase.write(store), testCase.failure);
            // Zero pending faults shows that the write did read the file and hit the armed fault,
            // instead of finishing without a read.
            EXPECT_EQ(FaultInjectingVFS::pendingReadFaults(), 0);
        }
        {
            platform::AccountKeyValueStore store;
            // A third store reads the file afresh, so these checks see what was persisted rather
            // than anything the failing store held in memory.
            testCase.expectKept(store);
            EXPECT_EQ(testCase.write(store), "ok");
            testCase.expectAfterLaterWrite(store);
        }
    }
}

} // namespace key_value_read_for_write_tests
} // namespace brinkvault
