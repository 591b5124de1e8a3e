/*
 * Tests the notify mailbox that QuotaNotifyUbiquitousMailboxService keeps under one key of a
 * key-value store, with an encoding marker beside it. publish merges an envelope by id, orders
 * entries newest first, bounds their count and writes and synchronizes the store; load decodes it
 * back; pending picks the envelopes for one device key after a cursor, minus ids already
 * delivered. Values that are no mailbox are set aside as files in the device home. The last tests
 * run a second device in a fresh process with its own home, joined to the first only through the
 * account key-value store. The expected observation counts assume the counters start at zero
 * inside each TemporaryHome.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "NotifyTestSupport.h"
#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/SyncObservationRecorder.h"
#include "notify/QuotaNotifyEnvelopeCursorStore.h"
#include "notify/QuotaNotifyTargetMatcher.h"
#include "notify/QuotaNotifyUbiquitousMailboxService.h"
#include "platform/Clock.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "notify/QuotaNotifyDeviceKeyStore.h"
#include "support/FreshProcess.h"
#include "support/Fixtures.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace notify_ubiquitous_mailbox_tests {

using testsupport::notifyEnvelope;
using testsupport::notifyInstant;

// Device keys are a platform prefix, an underscore and 32 hex digits, 36 characters in all, which
// is also the length TwoDeviceHomesShareOneAccount checks for a generated key.
const std::string iPhoneKey = "ios_0123456789abcdef0123456789abcdef";
const std::string otherPhoneKey = "ios_ffffffffffffffffffffffffffffffff";
const std::string macKey = "mac_00112233445566778899aabbccddeeff";
// The store key of the mailbox value; its encoding marker ("plain" or "lzfse") is kept under this
// key plus ".encoding".
const std::string mailboxKey = "quota_notify_mailbox_v1";

// Reads the counter the observation recorder keeps for one mailbox action; -1 when the observation
// defaults cannot be opened, so such a failure never passes for a count of zero.
std::int64_t observationCount(const std::string& action) {
    const auto defaults = observationDefaults(QuotaSyncConfiguration{}.appGroupID);
    return defaults ? defaults->integer("quota.sync.observation.notify_mailbox_kvs." + action + ".count") : -1;
}

// Keeps the envelopes' order, so comparisons with it check order as well as membership.
std::vector<std::string> ids(const std::vector<QuotaNotifyEnvelope>& envelopes) {
    std::vector<std::string> result;
    for (const auto& envelope : envelopes) result.push_back(envelope.id);
    return result;
}

// A nullopt target leaves the envelope untargeted, which the matcher table below shows reaching
// every device.
QuotaNotifyEnvelope targeted(std::string id, platform::Date createdAt, std::optional<std::string> target) {
    auto envelope = notifyEnvelope(std::move(id), createdAt);
    envelope.targetDeviceKey = std::move(target);
    return envelope;
}

// Where publish keeps a value that is no mailbox: set-aside copies of the file named
// after the mailbox key in this device's app-group container.
std::filesystem::path keptValueURL() {
    // Only this base path is built; the set-aside copies get suffixed names beside it and the base
    // file itself is never created, as PublishKeepsAValueThatIsNoMailboxAndReplacesIt checks.
    return *platform::FileSystem::appGroupContainer(QuotaSyncConfiguration{}.appGroupID) / mailboxKey;
}

// Reads in binary mode, so embedded NUL and 0xff bytes compare exactly; a missing file reads as an
// empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The table fixes the matching rules: an absent or blank target, "*", "ALL" and "broadcast" match
// any device; both sides are trimmed and compared without case; "ios" and "mobile" match ios_
// keys, "local", "mac" and "macos" only mac_ keys; a full device key matches only that device, and
// an unknown word such as "watch" matches none.
TEST(NotifyTargetMatcher, MatchesTargetsToDevices) {
    struct Case {
        std::optional<std::string> target;
        std::string deviceKey;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, iPhoneKey, true},
        {" ", iPhoneKey, true},
        {"*", macKey, true},
        {"ALL", macKey, true},
        {"broadcast", "tv_1", true},
        {"  IOS \n", iPhoneKey, true},
        {"mobile", iPhoneKey, true},
        {otherPhoneKey, iPhoneKey, false},
        {" " + iPhoneKey + " ", iPhoneKey, true},
        {"local", macKey, true},
        {"local", iPhoneKey, false},
        {"iphone", macKey, false},
        {"macos", macKey, true},
        {"mac", "tv_1", false},
        {"TV_1", " tv_1\n", true},
        {"watch", iPhoneKey, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaNotifyTargetMatcher::matches(testCase.target, testCase.deviceKey), testCase.expected)
            << testCase.target.value_or("<none>") << " / " << testCase.deviceKey;
    }
    // A word that is no known platform name comes back as a one-element set of itself, with its
    // case kept.
    EXPECT_EQ(QuotaNotifyTargetMatcher::platformAliases("IOS_x"), std::set<std::string>{"IOS_x"});
}

// Covers the return value of publish (entries after the write), the merge by id, the bound of 32,
// the skip of an envelope too old to fit, and the switch of encoding.
TEST(NotifyUbiquitousMailbox, PublishesMergesBoundsAndSkips) {
    testsupport::TemporaryHome home;
    // The manual clock keeps every timestamp the service takes at 10:00.
    platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:00:00Z"));
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore store;

    // The first publish of a small mailbox writes it as plain JSON, synchronizes once and records
    // a push but no load.
    EXPECT_EQ(service.publish(notifyEnvelope("e-0", notifyInstant("2026-03-01T09:00:00Z")), store, "test", 32), 1);
    EXPECT_EQ(store.synchronizeCount(), 1);
    EXPECT_EQ(store.data(mailboxKey + ".encoding"), platform::dataFromString("plain"));
    EXPECT_EQ(observationCount("push"), 1);
    EXPECT_EQ(observationCount("load"), 0);
    // A newly created mailbox has version 1.
    EXPECT_EQ(service.load(store, "test").version, 1);

    // The same id replaces its entry.
    EXPECT_EQ(service.publish(notifyEnvelope("e-0", notifyInstant("2026-03-01T09:00:00Z"), "New"), store, "t", 32), 1);
    // Only one entry exists, so front() is the replaced one.
    EXPECT_EQ(service.load(store, "t").entries.front().title, "New");

    // Entries e-1 … e-31 lie 1 … 31 seconds after e-0, filling the mailbox to exactly the bound,
    // with e-31 newest and e-0 oldest.
    for (int index = 1; index < 32; ++index) {
        service.publish(notifyEnvelope("e-" + std::to_string(index),
                                       notifyInstant("2026-03-01T09:00:00Z").addingTimeInterval(index)),
                        store, "t", 32);
    }
    EXPECT_EQ(service.load(store, "t").entries.size(), 32u);
    // The write count is taken here so the next publish can be shown to write nothing.
    const int writes = store.setDataCount();

    // An envelope older than all 32 changes nothing.
    EXPECT_EQ(service.publish(notifyEnvelope("old", notifyInstant("2026-03-01T08:00:00Z")), store, "t", 32), 32);
    // The bound is full and the envelope would be the oldest, so publish returns the unchanged 32
    // without a write and counts one push_skip.
    EXPECT_EQ(store.setDataCount(), writes);
    EXPECT_EQ(observationCount("push_skip"), 1);

    // A newer one drops the oldest.
    service.publish(notifyEnvelope("new", notifyInstant("2026-03-01T09:59:00Z")), store, "t", 32);
    const auto entries = service.load(store, "t").entries;
    // Entries run newest first: "new" at 09:59 leads, e-0 at 09:00:00 is dropped, so e-1 is now
    // last.
    EXPECT_EQ(entries.front().id, "new");
    EXPECT_EQ(entries.back().id, "e-1");
    // 32 envelopes of this size compress.
    EXPECT_EQ(store.data(mailboxKey + ".encoding"), platform::dataFromString("lzfse"));

    // A missing marker writes both again.
    store.removeObject(mailboxKey + ".encoding");
    service.publish(notifyEnvelope("new", notifyInstant("2026-03-01T09:59:00Z")), store, "t", 32);
    // The envelope is identical to the stored one, yet the missing marker is not treated as an
    // unchanged mailbox: value and marker are written again.
    EXPECT_EQ(store.data(mailboxKey + ".encoding"), platform::dataFromString("lzfse"));

    // With a bound of 0 no entry survives, yet an empty mailbox is still written, since load then
    // succeeds with no entries.
    EXPECT_EQ(service.publish(notifyEnvelope("z", notifyInstant("2026-03-01T10:00:00Z")), store, "t", 0), 0);
    EXPECT_TRUE(service.load(store, "t").entries.empty());
}

TEST(NotifyUbiquitousMailbox, SynchronizeFailureThrowsAndKeepsValues) {
    testsupport::TemporaryHome home;
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore store;
    // Makes the store's synchronize report failure.
    store.setSynchronizeResult(false);
    // Both values were already set when synchronize failed; publish throws without taking them
    // back, and counts push_sync_failed.
    EXPECT_THROW(service.publish(notifyEnvelope("a", notifyInstant("2026-03-01T09:00:00Z")), store, "t", 32),
                 QuotaKeyValueStoreError);
    EXPECT_TRUE(store.data(mailboxKey));
    EXPECT_TRUE(store.data(mailboxKey + ".encoding"));
    EXPECT_EQ(observationCount("push_sync_failed"), 1);
}

// Shows which bad stored values publish can still use (wrong marker, one bad entry) and which it
// must replace.
TEST(NotifyUbiquitousMailbox, PublishRecoversOrRefusesBadValues) {
    testsupport::TemporaryHome home;
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    // Pretty-printed, sorted JSON differs from what the service writes, so this mailbox can only
    // have come from the test, with version 4.
    const platform::JSONEncoder encoder = [] {
        auto configured = testsupport::isoEncoder();
        configured.prettyPrinted = true;
        configured.sortedKeys = true;
        return configured;
    }();
    std::vector<QuotaNotifyEnvelope> stored;
    // 20 entries with 200-character bodies, each a second older than the last, are large enough
    // that the codec picks LZFSE, as the assertion below requires.
    for (int index = 0; index < 20; ++index) {
        stored.push_back(notifyEnvelope("k-" + std::to_string(index),
                                        notifyInstant("2026-03-01T09:00:00Z").addingTimeInterval(-index),
                                        std::string(200, 'x')));
    }
    const platform::Data json = encoder.encode(QuotaNotifyUbiquitousMailbox(4, stored));
    const auto compressed = QuotaCloudBlobCodec::encode(json);
    ASSERT_EQ(compressed.encoding, QuotaCloudBlobEncoding::lzfse);

    {
        // LZFSE bytes under a "plain" marker: read with the other encoding.
        platform::InMemoryKeyValueStore store({{mailboxKey, compressed.data},
                                               {mailboxKey + ".encoding", platform::dataFromString("plain")}});
        // load believes the marker and fails, but publish decodes with the other encoding, keeps
        // all 20 entries plus the new one (21) and keeps version 4.
        EXPECT_ANY_THROW(service.load(store, "t"));
        EXPECT_EQ(service.publish(notifyEnvelope("n", notifyInstant("2026-03-01T10:00:00Z")), store, "t", 32), 21);
        EXPECT_EQ(service.load(store, "t").version, 4);
    }
    {
        // One entry of an unknown category: only that entry goes.
        auto tree = platform::JSONDecoder::parse(platform::stringFromData(json));
        // Only entries[3] (k-3) gets a category that cannot be decoded; the store has no marker
        // here, so the value is read as plain JSON.
        tree["entries"][3]["category"] = "no_such_category";
        platform::InMemoryKeyValueStore store({{mailboxKey, platform::dataFromString(tree.dump())}});
        EXPECT_ANY_THROW(service.load(store, "t"));
        // Whole-mailbox load fails, while publish drops just the bad entry: 19 kept plus the new
        // one gives 20.
        EXPECT_EQ(service.publish(notifyEnvelope("n", notifyInstant("2026-03-01T10:00:00Z")), store, "t", 32), 20);
        const auto kept = ids(service.load(store, "t").entries);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), "k-3"), 0);
    }
    // The three values fail for different reasons: not JSON, no version, and entries that are an
    // object instead of an array.
    for (const std::string& bad : {std::string("not json"), std::string(R"({"entries":[]})"),
                                    std::string(R"({"version":1,"entries":{}})")}) {
        // No mailbox at all: its bytes are kept on this device, then a one-entry mailbox
        // of version 1 replaces it.
        SCOPED_TRACE(bad);
        platform::InMemoryKeyValueStore store({{mailboxKey, platform::dataFromString(bad)}});
        EXPECT_EQ(service.publish(notifyEnvelope("n", notifyInstant("2026-03-01T10:00:00Z")), store, "t", 32), 1);
        const auto replaced = service.load(store, "t");
        EXPECT_EQ(replaced.version, 1);
        EXPECT_EQ(ids(replaced.entries), std::vector<std::string>{"n"});
        // The home is shared by all three rounds, so copies pile up; copiesOf lists them oldest
        // first, so back() is this round's copy.
        const auto copies = platform::FileQuarantine::copiesOf(keptValueURL());
        ASSERT_FALSE(copies.empty());
        EXPECT_EQ(fileText(copies.back()), bad);
    }
}

// A stored value that is no mailbox at all no longer blocks publishing: the old bytes
// go to a set-aside copy in the device home (the newest three kept, one
// "store_quarantined" observation) and the one-entry mailbox is written.
TEST(NotifyUbiquitousMailbox, PublishKeepsAValueThatIsNoMailboxAndReplacesIt) {
    testsupport::TemporaryHome home;
    // The fixed clock sets the timestamp in the name of the copy checked below.
    platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:00:00Z"));
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    // The NUL is appended on its own because a string literal would end at it; with the 0x01 and
    // 0xff bytes it checks that the copy keeps bytes exactly.
    const std::string garbage = std::string("\x01garbage\xff") + '\0' + "tail";
    platform::InMemoryKeyValueStore store({{mailboxKey, platform::dataFromString(garbage)},
                                           {mailboxKey + ".encoding", platform::dataFromString("plain")}});

    EXPECT_EQ(service.publish(notifyEnvelope("e-1", notifyInstant("2026-03-01T09:59:00Z")), store, "router.kvs_mirror", 32),
              1);
    const auto mailbox = service.load(store, "t");
    EXPECT_EQ(mailbox.version, 1);
    EXPECT_EQ(ids(mailbox.entries), std::vector<std::string>{"e-1"});
    // The replacement holds one small entry and is written as plain, whatever marker stood before.
    EXPECT_EQ(store.data(mailboxKey + ".encoding"), platform::dataFromString("plain"));

    // The copy lies in this device's app-group container, named after the mailbox key.
    const auto url = keptValueURL();
    // rfind(prefix, 0) == 0 is a prefix test: the container lies inside this test's temporary
    // home.
    EXPECT_EQ(url.parent_path().string().rfind(home.path().string(), 0), 0u);
    // Only suffixed copies exist; the base path stays free.
    EXPECT_FALSE(std::filesystem::exists(url));
    const auto copies = platform::FileQuarantine::copiesOf(url);
    ASSERT_EQ(copies.size(), 1u);
    // The copy is named after the key, ".corrupt-" and the clock's UTC instant in compact ISO
    // form.
    EXPECT_EQ(copies[0].filename(), mailboxKey + ".corrupt-20260301T100000Z");
    EXPECT_EQ(fileText(copies[0]), garbage);
    EXPECT_EQ(observationCount("store_quarantined"), 1);
    EXPECT_EQ(observationCount("push"), 1);

    // A good mailbox is never set aside; each further bad value is, the newest three kept.
    service.publish(notifyEnvelope("e-2", notifyInstant("2026-03-01T09:59:30Z")), store, "t", 32);
    EXPECT_EQ(platform::FileQuarantine::copiesOf(url).size(), 1u);
    // Each round overwrites the value with text that is no mailbox, so every publish sets it aside
    // and writes a fresh one-entry mailbox, hence 1 each time.
    for (int round = 0; round < 4; ++round) {
        store.setData(platform::dataFromString("bad " + std::to_string(round)), mailboxKey);
        EXPECT_EQ(service.publish(notifyEnvelope("r-" + std::to_string(round), notifyInstant("2026-03-01T09:59:00Z")),
                                  store, "t", 32),
                  1);
    }
    const auto kept = platform::FileQuarantine::copiesOf(url);
    // Five copies were made (the garbage and bad 0 … bad 3); only the newest three remain, bad 1
    // through bad 3.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(fileText(kept[0]), "bad 1");
    EXPECT_EQ(fileText(kept[2]), "bad 3");
    // One set-aside for the garbage plus one per round: 1 + 4 = 5.
    EXPECT_EQ(observationCount("store_quarantined"), 5);
}

// Two device homes on one account: A's key-value mailbox holds garbage; A publishes and
// B, from a device home of its own, reads the new envelope; the old bytes stay in A's
// home.
TEST(NotifyUbiquitousMailbox, GarbageInTheSharedMailboxNoLongerStopsTheSecondDevice) {
    testsupport::TemporaryHome homeA;
    const std::filesystem::path homeB = homeA.path() / "device-b";
    const std::string garbage = "{\"entries\": not a mailbox";
    {
        platform::AccountKeyValueStore cloud;
        cloud.setData(platform::dataFromString(garbage), mailboxKey);
        cloud.setData(platform::dataFromString("plain"), mailboxKey + ".encoding");
        ASSERT_TRUE(cloud.synchronize());
    }
    {
        platform::AccountKeyValueStore cloud;
        const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
        // A's publish sets the garbage aside in A's home and writes a mailbox with one envelope
        // for "ios" devices; publish synchronizes by itself, as the first test counts.
        EXPECT_EQ(service.publish(targeted("env-new", notifyInstant("2026-03-01T10:00:00Z"), "ios"), cloud,
                                  "router.kvs_mirror", 32),
                  1);
    }

    {
        // B: this process with B's device home; only the cloud home joins the two.
        ::setenv("BRINKVAULT_HOME", homeB.c_str(), 1);
        // Puts A's home back in BRINKVAULT_HOME when the block ends, so the checks after it
        // resolve paths in A's home again.
        struct HomeOfA {
            std::string path;
            ~HomeOfA() { ::setenv("BRINKVAULT_HOME", path.c_str(), 1); }
        } restore{homeA.path().string()};
        platform::AccountKeyValueStore cloud;
        const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
        QuotaNotifyDeliveryStateStore delivery(QuotaSyncConfiguration{}, "iOS Mailbox");
        // A fresh account store in B's home sees the value A synchronized; "ios" matches the ios_
        // key, so env-new is pending.
        EXPECT_EQ(ids(service.pending(iPhoneKey, delivery, std::nullopt, cloud, "phone")),
                  std::vector<std::string>{"env-new"});
        // Paths now resolve inside B's home, and B set nothing aside since it read a valid
        // mailbox.
        EXPECT_EQ(keptValueURL().string().rfind(homeB.string(), 0), 0u);
        EXPECT_TRUE(platform::FileQuarantine::copiesOf(keptValueURL()).empty());
    }

    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    // Back in A's home, the one copy holds the original garbage.
    const auto copies = platform::FileQuarantine::copiesOf(keptValueURL());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fileText(copies[0]), garbage);
}

TEST(NotifyUbiquitousMailbox, LoadFailures) {
    testsupport::TemporaryHome home;
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore store;
    try {
        service.load(store, "t");
        FAIL();
    } catch (const QuotaSnapshotStoreError& error) {
        // An empty store fails with missingCloudValue naming the mailbox key, and no load
        // observation is recorded for it.
        EXPECT_EQ(error, QuotaSnapshotStoreError::missingCloudValue(mailboxKey));
    }
    EXPECT_EQ(observationCount("load"), 0);
    // Bytes that are not valid LZFSE under an "lzfse" marker fail to decompress; that failure does
    // count one load.
    store.setData(platform::dataFromString("bvx2garbage"), mailboxKey);
    store.setData(platform::dataFromString("lzfse"), mailboxKey + ".encoding");
    EXPECT_ANY_THROW(service.load(store, "t"));
    EXPECT_EQ(observationCount("load"), 1);
}

TEST(NotifyUbiquitousMailbox, PendingAfterCursorAndDeliveryState) {
    testsupport::TemporaryHome home;
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore store;
    const auto second = notifyInstant("2026-03-01T10:00:00Z");
    // b-older is 5 s before `second`; A-1, A-2 and M-5 share `second`; later (+3 s) targets "IOS"
    // and mac-only (+4 s) targets mac devices.
    service.publish(targeted("b-older", second.addingTimeInterval(-5), std::nullopt), store, "t", 32);
    service.publish(targeted("A-1", second, std::nullopt), store, "t", 32);
    service.publish(targeted("A-2", second, std::nullopt), store, "t", 32);
    service.publish(targeted("M-5", second, std::nullopt), store, "t", 32);
    service.publish(targeted("later", second.addingTimeInterval(3), "IOS"), store, "t", 32);
    service.publish(targeted("mac-only", second.addingTimeInterval(4), "mac"), store, "t", 32);

    QuotaNotifyDeliveryStateStore delivery(QuotaSyncConfiguration{}, "phone");
    // No cursor: everything for this device, oldest first.
    EXPECT_EQ(ids(service.pending(iPhoneKey, delivery, std::nullopt, store, "t")),
              (std::vector<std::string>{"b-older", "A-1", "A-2", "M-5", "later"}));

    // Two envelopes in the cursor's second with ids below the cursor's stay pending; the
    // cursor's own envelope does not.
    const QuotaNotifyEnvelopeCursor cursor{1, "m-5", second, second};
    EXPECT_EQ(ids(service.pending(iPhoneKey, delivery, cursor, store, "t")),
              (std::vector<std::string>{"A-1", "A-2", "later"}));

    // Delivered ids drop out, case-sensitively.
    delivery.markDelivered({"A-1", "LATER"}, 32);
    // "A-1" drops out, but "LATER" does not remove "later": delivered ids compare with case.
    EXPECT_EQ(ids(service.pending(iPhoneKey, delivery, cursor, store, "t")),
              (std::vector<std::string>{"A-2", "later"}));

    // A cursor at the newest entry leaves nothing.
    const QuotaNotifyEnvelopeCursor atNewest{1, "MAC-ONLY", second.addingTimeInterval(4), second};
    // For the mac key only mac-only would qualify, and it is the cursor's own envelope (again
    // matched without case).
    EXPECT_TRUE(service.pending(macKey, delivery, atNewest, store, "t").empty());
    // Each pending call records one observation: four calls, four counts.
    EXPECT_EQ(observationCount("pending"), 4);
}

// One process plays both devices on one in-memory store; the fixed clock at 10:05 makes the
// delivery and cursor files match their fixtures byte for byte.
TEST(NotifyUbiquitousMailbox, TwoDevicesEndToEnd) {
    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:05:00Z"));
    const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
    platform::InMemoryKeyValueStore cloud;
    const auto base = notifyInstant("2026-03-01T10:00:00Z");
    service.publish(targeted("env-1", base, std::nullopt), cloud, "router.kvs_mirror", 32);
    service.publish(targeted("env-2", base.addingTimeInterval(10), "ios"), cloud, "router.kvs_mirror", 32);
    service.publish(targeted("env-3", base.addingTimeInterval(20), iPhoneKey), cloud, "router.kvs_mirror", 32);
    service.publish(targeted("env-4", base.addingTimeInterval(30), otherPhoneKey), cloud, "router.kvs_mirror", 32);

    QuotaNotifyDeliveryStateStore delivery(QuotaSyncConfiguration{}, "iOS Mailbox");
    const QuotaNotifyEnvelopeCursorStore cursorStore(QuotaSyncConfiguration{}, "iOS Mailbox");
    // env-4 targets the other phone, so three of the four are pending, oldest first.
    const auto pending = service.pending(iPhoneKey, delivery, cursorStore.load(), cloud, "phone");
    ASSERT_EQ(ids(pending), (std::vector<std::string>{"env-1", "env-2", "env-3"}));
    delivery.markDelivered(ids(pending), 32);
    // The cursor is saved at env-3, the newest delivered envelope.
    cursorStore.save(pending.back());
    EXPECT_TRUE(service.pending(iPhoneKey, delivery, cursorStore.load(), cloud, "phone").empty());

    // The same two fixtures are checked again against device B's files in
    // TwoDeviceHomesShareOneAccount.
    EXPECT_EQ(fileText(delivery.fileURL()),
              platform::stringFromData(testsupport::readFixture("notify/delivery-state.json")));
    EXPECT_EQ(fileText(cursorStore.fileURL()),
              platform::stringFromData(testsupport::readFixture("notify/envelope-cursor-end-to-end.json")));
}

// Device B (an iPhone) of TwoDeviceHomesShareOneAccount, each step in a fresh process in
// its own device home (the first argument), signed into the account whose cloud home
// device A uses: only the cloud key-value store joins them.
void enterDeviceB(const std::vector<std::string>& arguments) {
    ::setenv("BRINKVAULT_HOME", arguments.at(0).c_str(), 1);
}

// B makes its device key and writes it to the file named by the second argument.
const testsupport::FreshProcessRole deviceBMakesItsKey(
    "NotifyUbiquitousMailbox.deviceBMakesItsKey", [](const std::vector<std::string>& arguments) {
        // Points BRINKVAULT_HOME at B's home before any store is built, so keys and files land
        // there.
        enterDeviceB(arguments);
        const QuotaNotifyDeviceKeyStore keys(platform::UserDefaults::standard(),
                                             QuotaNotifyDeviceKeyStore::Platform::iOS);
        // Written with no newline, so A reads exactly the 36-character key.
        std::ofstream(arguments.at(1)) << keys.currentDeviceKey();
        return 0;
    });

// B, whose key is the second argument, finds the three envelopes meant for it, oldest
// first, and after marking them delivered and moving its cursor, nothing more.
enum : int { ok = 0, wrongKey = 10, wrongPending = 11, notEmptyAfter = 12 };
// Each failed check exits with its own code from the enum above, so the parent's assertion shows
// which step went wrong.
const testsupport::FreshProcessRole deviceBReadsItsMail(
    "NotifyUbiquitousMailbox.deviceBReadsItsMail", [](const std::vector<std::string>& arguments) {
        enterDeviceB(arguments);
        const std::string& keyOfB = arguments.at(1);
        // Same fixed instant as TwoDevicesEndToEnd, so B's files must equal the same fixtures.
        platform::ScopedManualClock clock(notifyInstant("2026-03-01T10:05:00Z"));
        const QuotaNotifyDeviceKeyStore keys(platform::UserDefaults::standard(),
                                             QuotaNotifyDeviceKeyStore::Platform::iOS);
        // A second fresh process must read back the key the first one created; a new key would
        // mean B's key was not kept in its home.
        if (keys.currentDeviceKey() != keyOfB) return int(wrongKey);
        platform::AccountKeyValueStore cloud;
        const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
        QuotaNotifyDeliveryStateStore delivery(QuotaSyncConfiguration{}, "iOS Mailbox");
        const QuotaNotifyEnvelopeCursorStore cursorStore(QuotaSyncConfiguration{}, "iOS Mailbox");
        const auto pending = service.pending(keyOfB, delivery, cursorStore.load(), cloud, "phone");
        if (ids(pending) != std::vector<std::string>{"env-1", "env-2", "env-3"}) return int(wrongPending);
        delivery.markDelivered(ids(pending), 32);
        cursorStore.save(pending.back());
        if (!service.pending(keyOfB, delivery, cursorStore.load(), cloud, "phone").empty()) return int(notEmptyAfter);
        return int(ok);
    });

TEST(NotifyUbiquitousMailbox, TwoDeviceHomesShareOneAccount) {
    testsupport::TemporaryHome homeA;
    const std::filesystem::path homeB = homeA.path() / "device-b";
    const std::filesystem::path keyFile = homeA.path() / "b-key.txt";

    // B makes its device key; A learns it as pairing would tell it.
    ASSERT_EQ(testsupport::runInFreshProcess(deviceBMakesItsKey, 60, {homeB.string(), keyFile.string()}), 0);
    const std::string keyOfB = fileText(keyFile);
    // 36 is the length of "ios_" plus 32 hex digits, the shape of the keys above.
    ASSERT_EQ(keyOfB.size(), 36u);

    {
        platform::AccountKeyValueStore cloud;
        const QuotaNotifyUbiquitousMailboxService service{QuotaSyncConfiguration{}};
        const auto base = notifyInstant("2026-03-01T10:00:00Z");
        service.publish(targeted("env-1", base, std::nullopt), cloud, "router.kvs_mirror", 32);
        service.publish(targeted("env-2", base.addingTimeInterval(10), "ios"), cloud, "router.kvs_mirror", 32);
        // env-3 is targeted at B's own key, env-2 at every ios device, env-4 at another phone.
        service.publish(targeted("env-3", base.addingTimeInterval(20), keyOfB), cloud, "router.kvs_mirror", 32);
        service.publish(targeted("env-4", base.addingTimeInterval(30), otherPhoneKey), cloud, "router.kvs_mirror",
                        32);
        // Synchronized before B starts, since B only sees what reached the cloud home.
        ASSERT_TRUE(cloud.synchronize());
    }

    ASSERT_EQ(testsupport::runInFreshProcess(deviceBReadsItsMail, 60, {homeB.string(), keyOfB}), ok);

    // B's files sit in B's home, byte for byte as expected; A has none.
    const auto inHomeB = [&](const std::filesystem::path& pathInA) {
        return homeB / std::filesystem::relative(pathInA, homeA.path());
    };
    QuotaNotifyDeliveryStateStore deliveryInA(QuotaSyncConfiguration{}, "iOS Mailbox");
    const QuotaNotifyEnvelopeCursorStore cursorInA(QuotaSyncConfiguration{}, "iOS Mailbox");
    // A never marked anything delivered, so its own delivery file does not exist.
    EXPECT_FALSE(std::filesystem::exists(deliveryInA.fileURL()));
    EXPECT_EQ(fileText(inHomeB(deliveryInA.fileURL())),
              platform::stringFromData(testsupport::readFixture("notify/delivery-state.json")));
    EXPECT_EQ(fileText(inHomeB(cursorInA.fileURL())),
              platform::stringFromData(testsupport::readFixture("notify/envelope-cursor-end-to-end.json")));
}

}  // namespace notify_ubiquitous_mailbox_tests
} // namespace brinkvault
