/*
 * Tests the recorder, which turns each observation into a JSON line for a buffered writer. After a
 * one-time write probe of the app group's suite passes, it also steps that pair's counters and the
 * suite's index. The file also covers the identifier digest, the action enum's text round trip,
 * and the writer's batching, delayed flush, rotation and failure handling. The fixture installs
 * its own writer and resets the probe, so each test starts unprobed. Its manual clock lets a timed
 * flush fire only when a test advances it, and helpers wait on the writer's queue before reading
 * the log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/QuotaSyncObservationAction.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Data.h"
#include "platform/FileSystem.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/FailingFileReads.h"
#include "support/FailingStatusChecks.h"
#include "support/TemporaryHome.h"
#include "support/UnreadableFile.h"

namespace sync_observation_tests {

using namespace brinkvault;
using platform::Date;
using platform::PropertyListValue;
using platform::UserDefaults;

// 2025-03-04T05:06:07.250Z
const Date observedAt = Date::fromTimeIntervalSince1970(1741064767.25);
const std::string group = "group.test.observations";

// A missing log gives no lines. Every line must end in a line feed, and a trailing fragment
// without one fails the test and is not returned.
std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    if (!platform::FileSystem::fileExists(path)) return lines;
    const std::string text = platform::stringFromData(platform::FileSystem::readFile(path));
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Numbered one-field JSON objects, so a test can check which lines were written and in what order.
platform::Data lineData(int number) { return platform::dataFromString("{\"n\":" + std::to_string(number) + "}"); }

// A device home, a clock that only moves when told, and a writer of the test's own whose
// queue the test can wait for; the recorder writes to it and probes afresh.
class SyncObservationTest : public ::testing::Test {
protected:
    // The probe is reset before the writer is installed, so the test's first observation probes
    // the suite.
    SyncObservationTest() {
        SyncObservationTesting::resetWriteProbe();
        SyncObservationTesting::setWriter(writer.get());
    }
    // Undoes the setup in reverse and clears the suite's failure hooks, so injected faults cannot
    // reach the next test.
    ~SyncObservationTest() override {
        SyncObservationTesting::setWriter(nullptr);
        SyncObservationTesting::resetWriteProbe();
        UserDefaults::resetTestingHooks();
    }

    QuotaSyncConfiguration configuration(const std::string& appGroupID = group) {
        QuotaSyncConfiguration result;
        result.appGroupID = appGroupID;
        return result;
    }

    // Waits for everything handed to the writer so far.
    void drain() {
        // The empty block runs after all work queued before it. Lines still buffered stay
        // unwritten until a flush or the timer.
        writer->queue().sync([] {});
    }
    // Writes what is buffered and returns the log's lines.
    std::vector<std::string> flushedLines() {
        // The flush runs on the writer's queue, so it follows every submit queued before it.
        writer->queue().sync([this] { writer->flush(); });
        return linesOf(logPath());
    }
    std::vector<std::string> writtenLines() {
        drain();
        return linesOf(logPath());
    }
    std::filesystem::path logPath() const { return QuotaSyncObservationJSONLWriter::defaultFileURL(); }

    std::shared_ptr<UserDefaults> suite() { return UserDefaults::suite(group); }

    testsupport::TemporaryHome home;
    // Time stands still at observedAt unless a test advances it, so a delayed flush fires only on
    // demand.
    platform::ScopedManualClock clock{observedAt};
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer = std::make_unique<QuotaSyncObservationJSONLWriter>();
};

// --- the line ---------------------------------------------------------------------------------

TEST_F(SyncObservationTest, LinesAreCompactSortedAndEscaped) {
    struct Case {
        const char* name;
        std::function<void()> record;
        std::string expected;
    };
    // Keys are sorted and there are no spaces. Absent optionals are left out, and details always
    // carry observed_at, taken from the timestamp argument.
    const std::vector<Case> cases{
        {"only the required arguments",
         [&] { recordSyncObservation(configuration(), "snapshot_kvs", "load", "caller()", {}, {}, observedAt); },
         R"j({"action":"load","caller":"caller()","component":"snapshot_kvs",)j"
         R"j("details":{"observed_at":"2025-03-04T05:06:07.250Z"},"ts":"2025-03-04T05:06:07.250Z"})j"},
        {"every argument, a slash and a quote",
         [&] {
             // Every optional is set here. The sent time is 1.5 s earlier, which shows in
             // milliseconds as .750, and the slash and the quotes must come out escaped.
             recordSyncObservation(configuration(), "snapshot_kvs", "push", "push(_:store:)", 2048, 3, observedAt,
                                   observedAt.addingTimeInterval(-1.5), 42,
                                   {{"key", "quota/snapshot"}, {"note", "say \"hi\""}});
         },
         R"j({"action":"push","bytes":2048,"caller":"push(_:store:)","component":"snapshot_kvs",)j"
         R"j("details":{"key":"quota\/snapshot","latency_ms":"42","note":"say \"hi\"",)j"
         R"j("observed_at":"2025-03-04T05:06:07.250Z","sent_at":"2025-03-04T05:06:05.750Z"},)j"
         R"j("latency_ms":42,"sent_at":"2025-03-04T05:06:05.750Z","ts":"2025-03-04T05:06:07.250Z","units":3})j"},
        {"a caller's own observed_at stays; ts is still the argument",
         [&] {
             // A caller-supplied observed_at detail is kept instead of the generated one, while
             // "ts" still comes from the argument.
             recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt, {}, {},
                                   {{"observed_at", "yesterday"}});
         },
         R"j({"action":"a","caller":"f","component":"c","details":{"observed_at":"yesterday"},)j"
         R"j("ts":"2025-03-04T05:06:07.250Z"})j"},
        {"a latency of zero",
         [&] { recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt, {}, 0); },
         R"j({"action":"a","caller":"f","component":"c","details":{"latency_ms":"0",)j"
         R"j("observed_at":"2025-03-04T05:06:07.250Z"},"latency_ms":0,"ts":"2025-03-04T05:06:07.250Z"})j"},
    };
    std::vector<std::string> expected;
    for (const auto& testCase : cases) {
        // Every case is recorded before a single flush, so the log's line order is the call order.
        testCase.record();
        expected.push_back(testCase.expected);
    }
    EXPECT_EQ(flushedLines(), expected);
}

TEST_F(SyncObservationTest, MalformedTextIsRepairedSoTheLineStaysJSON) {
    // The byte 0xFF is not valid UTF-8. It becomes the replacement character EF BF BD in both the
    // JSON line and the counter key, so the same repaired name is used in both places.
    recordSyncObservation(configuration(), "c\xff", "a", "f", {}, {}, observedAt);
    const auto lines = flushedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"component\":\"c\xEF\xBF\xBD\""), std::string::npos) << lines[0];
    EXPECT_EQ(suite()->integer("quota.sync.observation.c\xEF\xBF\xBD.a.count"), 1);
}

// --- the counters -----------------------------------------------------------------------------

TEST_F(SyncObservationTest, CountersFollowEveryCallOfAPair) {
    const std::string base = "quota.sync.observation.snapshot_kvs.push";
    // The first call sets every optional: 100 bytes, 2 units, sent 3 s before observedAt, 40 ms
    // latency and a detail.
    recordSyncObservation(configuration(), "snapshot_kvs", "push", "first()", 100, 2, observedAt,
                          observedAt.addingTimeInterval(-3), 40, {{"key", "k"}});
    const Date later = observedAt.addingTimeInterval(60);
    // The second call, 60 s later, carries only a 20 ms latency.
    recordSyncObservation(configuration(), "snapshot_kvs", "push", "second()", {}, {}, later, {}, 20);

    const auto defaults = suite();
    // first_observed_at keeps the first call's time, while last_observed_at and last_caller follow
    // the latest call.
    EXPECT_EQ(defaults->doubleValue(base + ".first_observed_at"), observedAt.timeIntervalSince1970());
    EXPECT_EQ(defaults->doubleValue(base + ".last_observed_at"), later.timeIntervalSince1970());
    EXPECT_EQ(defaults->integer(base + ".count"), 2);
    EXPECT_EQ(defaults->string(base + ".last_caller"), "second()");
    // The second call had no bytes or units: the first call's values stay.
    EXPECT_EQ(defaults->integer(base + ".last_bytes"), 100);
    EXPECT_EQ(defaults->integer(base + ".bytes_total"), 100);
    EXPECT_EQ(defaults->integer(base + ".last_units"), 2);
    EXPECT_EQ(defaults->integer(base + ".units_total"), 2);
    EXPECT_EQ(defaults->doubleValue(base + ".last_sent_at"), observedAt.timeIntervalSince1970() - 3);
    EXPECT_EQ(defaults->integer(base + ".last_latency_ms"), 20);
    // The latency total is 40+20=60 over 2 samples, and last_latency_ms holds the newest value.
    EXPECT_EQ(defaults->integer(base + ".latency_total_ms"), 60);
    EXPECT_EQ(defaults->integer(base + ".latency_sample_count"), 2);
    // The detail is rebuilt from the latest call alone as sorted key=value pairs, so the first
    // call's "key" detail is gone.
    EXPECT_EQ(defaults->string(base + ".last_detail"),
              "latency_ms=20 observed_at=2025-03-04T05:07:07.250Z");
    // Stored as numbers, not texts.
    EXPECT_EQ(defaults->object(base + ".count")->kind(), PropertyListValue::Kind::integer);
    EXPECT_EQ(defaults->object(base + ".last_observed_at")->kind(), PropertyListValue::Kind::real);
}

TEST_F(SyncObservationTest, TheIndexListsEachPairOnceInSortedOrder) {
    // The duplicate snapshot_kvs.push call adds no second index entry, and the index is kept
    // sorted whatever order the calls came in.
    for (const auto& [component, action] : std::vector<std::pair<std::string, std::string>>{
             {"snapshot_kvs", "push"}, {"preferences_kvs", "load"}, {"snapshot_kvs", "push"}, {"a", "z"}}) {
        recordSyncObservation(configuration(), component, action, "f", {}, {}, observedAt);
    }
    EXPECT_EQ(suite()->stringArray("quota.sync.observation.index"),
              (std::vector<std::string>{"quota.sync.observation.a.z", "quota.sync.observation.preferences_kvs.load",
                                        "quota.sync.observation.snapshot_kvs.push"}));
}

TEST_F(SyncObservationTest, FirstObservedAtIsKeptWhenTheKeyExistsWhateverItHolds) {
    const std::string base = "quota.sync.observation.c.a";
    // Any value under the key, even 0.0, counts as already set, and the recorder leaves it alone.
    suite()->set(PropertyListValue(0.0), base + ".first_observed_at");
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    EXPECT_EQ(suite()->doubleValue(base + ".first_observed_at"), 0.0);
}

TEST_F(SyncObservationTest, StoredCountersAreReadAsTheSuiteReadsIntegers) {
    const std::string base = "quota.sync.observation.c.a";
    // Each case overwrites the count and records once. The stored value is read as the suite reads
    // integers, then one is added. A non-numeric text or data reads as 0 and gives 1, "41" gives
    // 42, 6.9 truncates to 6 and gives 7, true reads as 1 and gives 2, and the int64 maximum stays
    // at the maximum instead of overflowing.
    const std::vector<std::pair<PropertyListValue, std::int64_t>> cases{
        {PropertyListValue("not a number"), 1},
        {PropertyListValue("41"), 42},
        {PropertyListValue(6.9), 7},
        {PropertyListValue(true), 2},
        {PropertyListValue(platform::Data{1, 2}), 1},
        {PropertyListValue(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [stored, expected] : cases) {
        suite()->set(stored, base + ".count");
        recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
        EXPECT_EQ(suite()->integer(base + ".count"), expected);
    }
}

TEST_F(SyncObservationTest, ConcurrentCallsForOnePairLoseNoIncrement) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            // Forty calls from four threads through the bytes-only overload, each with 1 byte.
            // Count, byte total and log lines must all reach exactly 40.
            for (int call = 0; call < 10; ++call) recordSyncObservation(configuration(), "c", "a", "f", 1);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(suite()->integer("quota.sync.observation.c.a.count"), 40);
    EXPECT_EQ(suite()->integer("quota.sync.observation.c.a.bytes_total"), 40);
    EXPECT_EQ(flushedLines().size(), 40u);
}

TEST_F(SyncObservationTest, CountersAreNeverSteppedFromASuiteThatCouldNotBeRead) {
    const std::string base = "quota.sync.observation.c.a";
    // Two readable calls leave count 2 and 200 bytes.
    recordSyncObservation(configuration(), "c", "a", "first()", 100, {}, observedAt);
    recordSyncObservation(configuration(), "c", "a", "second()", 100, {}, observedAt);
    const auto defaults = suite();
    {
        testsupport::UnreadableFile unreadable(defaults->filePath());
        // While the suite file cannot be read, the recorder skips the counters, and none of the
        // third call's changes wait in memory.
        recordSyncObservation(configuration(), "c", "a", "unread()", 100, {}, observedAt);
        // Nothing is kept to be written once the file reads again.
        EXPECT_FALSE(defaults->object(base + ".count"));
        EXPECT_FALSE(defaults->object(base + ".last_caller"));
    }
    // An unrelated write and synchronize bring back the earlier values unchanged, which proves
    // nothing from the unreadable call was written.
    defaults->set(PropertyListValue(1), "later");
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(defaults->integer(base + ".count"), 2);
    EXPECT_EQ(defaults->integer(base + ".bytes_total"), 200);
    EXPECT_EQ(defaults->string(base + ".last_caller"), "second()");
    EXPECT_EQ(defaults->stringArray("quota.sync.observation.index"), std::vector<std::string>{base});
    // Counting resumes from the last readable state: 2 becomes 3 and 200 becomes 300.
    recordSyncObservation(configuration(), "c", "a", "third()", 100, {}, observedAt);
    EXPECT_EQ(defaults->integer(base + ".count"), 3);
    EXPECT_EQ(defaults->integer(base + ".bytes_total"), 300);
}

TEST_F(SyncObservationTest, WithoutAContainerTheLineIsWrittenAndNoSuiteIsTouched) {
    // "bad/group" gets no container. The line is still logged, but no Preferences folder appears
    // in the home.
    recordSyncObservation(configuration("bad/group"), "c", "a", "f", {}, {}, observedAt);
    EXPECT_EQ(flushedLines().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Preferences"));
}

TEST_F(SyncObservationTest, APassedProbeLeavesNoProbeKey) {
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    EXPECT_EQ(suite()->integer("quota.sync.observation.c.a.count"), 1);
    // After a passing probe its key is removed from the suite.
    EXPECT_FALSE(suite()->object("quota.sync.observation..__write_probe"));
}

TEST_F(SyncObservationTest, AProbeWhoseSynchronizeFailsDecidesNothing) {
    // Both calls run while every synchronize of the suite fails, so neither is counted and the
    // probe stays undecided.
    UserDefaults::failSynchronizeForTesting(group);
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    EXPECT_FALSE(suite()->object("quota.sync.observation.c.a.count"));
    // The probe's value is left behind when it does not pass.
    EXPECT_TRUE(suite()->object("quota.sync.observation..__write_probe"));

    // Once the suite synchronizes again the next observation probes and counts, here and in
    // another app group.
    UserDefaults::resetTestingHooks();
    const std::string otherGroup = "group.test.other";
    // With the hooks cleared, this call probes again and counts 1. The other group counts too, so
    // the earlier failure did not turn counters off for the process.
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    recordSyncObservation(configuration(otherGroup), "c", "a", "f", {}, {}, observedAt);
    EXPECT_EQ(suite()->integer("quota.sync.observation.c.a.count"), 1);
    EXPECT_EQ(UserDefaults::suite(otherGroup)->integer("quota.sync.observation.c.a.count"), 1);
    EXPECT_FALSE(suite()->object("quota.sync.observation..__write_probe"));
    EXPECT_TRUE(observationDefaults(otherGroup));
    // The lines are written all along.
    EXPECT_EQ(flushedLines().size(), 4u);
}

// One fault during the first probe. A passing one (a synchronize or a read-back that failed)
// leaves the outcome open and the next observation counts; a suite that was synchronized and
// read yet holds another value keeps counters off for the process, in every app group.
TEST_F(SyncObservationTest, OnlyASuiteThatDoesNotKeepTheProbeStopsCountersForTheProcess) {
    const std::string probeKey = "quota.sync.observation..__write_probe";
    const std::string countKey = "quota.sync.observation.c.a.count";
    // Arms a fault for the suite of `caseGroup`; what it returns disarms it and answers
    // whether the fault was used.
    using Fault = std::function<std::function<bool()>(const std::string& caseGroup)>;
    struct Case {
        const char* name;
        Fault arm;
        bool countsAfterwards;
    };
    const std::vector<Case> cases{
        {"a synchronize that fails once",
         [&](const std::string& caseGroup) {
             UserDefaults::failSynchronizeForTesting(caseGroup);
             return std::function<bool()>([&, caseGroup] {
                 UserDefaults::failSynchronizeForTesting(caseGroup, false);
                 // The probe wrote and did not pass: with no other fault, the refused
                 // synchronize stopped it.
                 return UserDefaults::suite(caseGroup)->object(probeKey).has_value();
             });
         },
         true},
        {"a read-back that fails once",
         [](const std::string& caseGroup) {
             // A new suite: the probe's write reads nothing, so its read-back is the first read.
             auto reads = std::make_shared<testsupport::FailingFileReads>(UserDefaults::suite(caseGroup)->filePath(),
                                                                          0, 1);
             return std::function<bool()>([reads]() mutable {
                 // Nothing left pending means the one armed failing read was used by the probe.
                 // Dropping the object lets later reads succeed.
                 const bool used = reads->pending() == 0;
                 reads.reset();
                 return used;
             });
         },
         true},
        {"a value that reads back different",
         [&](const std::string& caseGroup) {
             // Another writer's value takes the place of the probe's first write, as a store
             // that does not keep what it is given would answer.
             const auto target = UserDefaults::suite(caseGroup)->filePath();
             // Counts how often the temporary file was overwritten, so the fault hits only the
             // first write and disarm can check it happened exactly once.
             auto replaced = std::make_shared<std::atomic<int>>(0);
             platform::FileSystem::setWriteStepHookForTesting(
                 [target, replaced, probeKey](platform::FileSystem::WriteStep step, const std::filesystem::path& path) {
                     // The hook acts only at the rename step of this suite's file, so other files
                     // and steps pass untouched.
                     if (step != platform::FileSystem::WriteStep::renameFile || path != target) return 0;
                     if (replaced->load() > 0) return 0;
                     // The suite's temporary files start with "." plus the file name plus "." and
                     // end in ".tmp"; this is how the hook finds the one about to be renamed.
                     const std::string prefix = "." + target.filename().string() + ".";
                     for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
                         const std::string name = entry.path().filename().string();
                         if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
                         const platform::Data bytes = platform::PropertyList::xmlData(PropertyListValue(
                             platform::PropertyListDictionary{{probeKey, PropertyListValue("another value")}}));
                         std::ofstream out(entry.path(), std::ios::binary | std::ios::trunc);
                         out.write(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<std::streamsize>(bytes.size()));
                         // Only a flushed overwrite counts as a replacement.
                         if (out.flush()) ++*replaced;
                     }
                     return 0;
                 });
             return std::function<bool()>([replaced] {
                 platform::FileSystem::setWriteStepHookForTesting(nullptr);
                 return replaced->load() == 1;
             });
         },
         false},
    };
    int number = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Reset the probe for every case, so each case's first call runs a fresh probe.
        SyncObservationTesting::resetWriteProbe();
        const std::string caseGroup = "group.test.fault" + std::to_string(++number);
        const std::string otherGroup = caseGroup + ".other";
        const auto disarm = testCase.arm(caseGroup);
        recordSyncObservation(configuration(caseGroup), "c", "a", "f", {}, {}, observedAt);
        EXPECT_TRUE(disarm()) << "the fault was not used";
        // The first call never counts, and the probe's key stays behind in every case.
        EXPECT_FALSE(UserDefaults::suite(caseGroup)->object(countKey));
        EXPECT_TRUE(UserDefaults::suite(caseGroup)->object(probeKey));

        recordSyncObservation(configuration(caseGroup), "c", "a", "f", {}, {}, observedAt);
        recordSyncObservation(configuration(otherGroup), "c", "a", "f", {}, {}, observedAt);
        // A transient fault leaves the outcome open. The next call probes, passes and counts in
        // both groups, and the probe key is removed.
        if (testCase.countsAfterwards) {
            EXPECT_EQ(UserDefaults::suite(caseGroup)->integer(countKey), 1);
            EXPECT_EQ(UserDefaults::suite(otherGroup)->integer(countKey), 1);
            EXPECT_FALSE(UserDefaults::suite(caseGroup)->object(probeKey));
        } else {
            EXPECT_FALSE(UserDefaults::suite(caseGroup)->object(countKey));
            EXPECT_FALSE(UserDefaults::suite(otherGroup)->object(countKey));
            EXPECT_FALSE(observationDefaults(otherGroup));
            EXPECT_EQ(UserDefaults::suite(caseGroup)->string(probeKey), "another value");
        }
    }
    // Three calls per case, and each call logged its line.
    EXPECT_EQ(flushedLines().size(), 3 * cases.size());
}

TEST_F(SyncObservationTest, ARefusedSuiteLeavesTheProbeUntested) {
    // A refused suite makes no probe, so nothing is decided yet. After the reset the next call
    // probes and counts 1.
    UserDefaults::refuseSuiteForTesting(group);
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    UserDefaults::resetTestingHooks();
    recordSyncObservation(configuration(), "c", "a", "f", {}, {}, observedAt);
    EXPECT_EQ(suite()->integer("quota.sync.observation.c.a.count"), 1);
}

TEST(SyncObservationDigestTests, IdentifiersAreShortDigestPrefixes) {
    // A fixed 12-character text for empty input, the same length for longer input, and the input
    // itself never appears in the output.
    EXPECT_EQ(observationIdentifierDigest(""), "e3b0c44298fc");
    EXPECT_EQ(observationIdentifierDigest("0123456789abcdef0123456789abcdef").size(), 12u);
    EXPECT_EQ(observationIdentifierDigest("token").find("token"), std::string::npos);
}

TEST(QuotaSyncObservationActionTests, RawValuesRoundTripAndUnknownTextsAreRefused) {
    std::set<std::string_view> seen;
    // Every action must parse back to itself from its text.
    for (const auto action : allQuotaSyncObservationActions()) {
        QuotaSyncObservationAction parsed = QuotaSyncObservationAction::refreshSuccess;
        ASSERT_TRUE(fromString(toString(action), parsed)) << toString(action);
        EXPECT_EQ(parsed, action);
        seen.insert(toString(action));
    }
    // The number of distinct texts equals the action count, so no two actions share a text.
    EXPECT_EQ(seen.size(), quotaSyncObservationActionCount);

    const std::vector<std::pair<QuotaSyncObservationAction, std::string_view>> named{
        {QuotaSyncObservationAction::push, "push"},
        {QuotaSyncObservationAction::pushCallerSkip, "push_caller_skip"},
        {QuotaSyncObservationAction::iosAckBlockedIncompleteRepair, "ios_ack_blocked_incomplete_repair"},
        {QuotaSyncObservationAction::cksyncEngineShadowHarnessPrime, "cksyncengine_shadow_harness_prime"},
        {QuotaSyncObservationAction::publishRequest, "publish_request"},
        {QuotaSyncObservationAction::storeQuarantined, "store_quarantined"},
    };
    for (const auto& [action, text] : named) EXPECT_EQ(toString(action), text);

    QuotaSyncObservationAction untouched = QuotaSyncObservationAction::push;
    // Parsing is exact: a wrong case, a trailing space, a near-miss spelling and an unknown word
    // are all refused, and a refused parse leaves the target unchanged.
    for (const std::string_view text : {"", "Push", "push ", "cksync_engine_shadow_harness_prime", "checkpoint"}) {
        EXPECT_FALSE(fromString(text, untouched)) << text;
    }
    EXPECT_EQ(untouched, QuotaSyncObservationAction::push);
}

// --- the writer -------------------------------------------------------------------------------

class SyncObservationWriterTest : public ::testing::Test {
protected:
    // Submits lines first..last and waits for the queue, but does not flush.
    void submit(int first, int last) {
        for (int number = first; number <= last; ++number) writer->submit(lineData(number));
        writer->queue().sync([] {});
    }
    // Waits for the queue and counts the lines on disk without flushing, so only the 20-line
    // threshold or the timer can write.
    std::size_t lineCount() {
        writer->queue().sync([] {});
        return linesOf(path).size();
    }

    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock{observedAt};
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer = std::make_unique<QuotaSyncObservationJSONLWriter>();
    std::filesystem::path path = QuotaSyncObservationJSONLWriter::defaultFileURL();
};

TEST_F(SyncObservationWriterTest, TheLogLivesInApplicationSupport) {
    EXPECT_EQ(path, home.path() / "ApplicationSupport" / "Brinkvault" / "Diagnostics" / "sync_observation.jsonl");
}

TEST_F(SyncObservationWriterTest, TheTwentiethLineWritesAtOnceAndCancelsTheArmedFlush) {
    // Nineteen lines stay buffered. The twentieth, at 1.0 s, writes all 20 at once and cancels the
    // flush armed at 0.
    submit(1, 19);
    EXPECT_EQ(lineCount(), 0u);
    clock.advance(1.0);
    submit(20, 20);
    EXPECT_EQ(lineCount(), 20u);

    // The 21st line arms a new flush 2.0 s from now; the cancelled one would have fired at 2.0.
    submit(21, 21);
    clock.advance(1.0);
    EXPECT_EQ(lineCount(), 20u);
    clock.advance(1.0);
    EXPECT_EQ(lineCount(), 21u);
    const auto lines = linesOf(path);
    EXPECT_EQ(lines.front(), R"j({"n":1})j");
    EXPECT_EQ(lines.back(), R"j({"n":21})j");
}

TEST_F(SyncObservationWriterTest, ALaterLineNeverPostponesTheDelayedFlush) {
    submit(1, 1);
    clock.advance(1.5);
    submit(2, 2);
    clock.advance(0.49);
    EXPECT_EQ(lineCount(), 0u);
    clock.advance(0.01);
    EXPECT_EQ(lineCount(), 2u);
}

TEST_F(SyncObservationWriterTest, TheSizeLimitRotatesOnlyAboveFiftyMebibytes) {
    struct Case {
        std::uintmax_t existingSize;
        bool rotates;
    };
    // 52428800 bytes is exactly 50 MiB. A log of exactly that size is appended to, and one byte
    // more rotates it before the batch is written.
    for (const Case testCase : {Case{52428800, false}, Case{52428801, true}}) {
        SCOPED_TRACE(testCase.existingSize);
        const std::filesystem::path rotated = path.string() + ".1";
        std::filesystem::create_directories(path.parent_path());
        platform::FileSystem::writeAtomically(rotated, platform::dataFromString("old generation\n"));
        platform::FileSystem::writeAtomically(path, {});
        std::filesystem::resize_file(path, testCase.existingSize);

        writer->submit(lineData(1));
        writer->queue().sync([this] { writer->flush(); });

        const std::string batch = R"j({"n":1})j" "\n";
        if (testCase.rotates) {
            // On rotation the old log replaces the ".1" generation, and the batch starts a fresh
            // log.
            EXPECT_EQ(std::filesystem::file_size(rotated), testCase.existingSize);
            EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(path)), batch);
        } else {
            // Without rotation the batch is appended and ".1" keeps its old content.
            EXPECT_EQ(std::filesystem::file_size(path), testCase.existingSize + batch.size());
            EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(rotated)), "old generation\n");
        }
        std::filesystem::remove(path);
        std::filesystem::remove(rotated);
    }
}

TEST_F(SyncObservationWriterTest, ARemovedLogAndFolderAreCreatedAgain) {
    submit(1, 1);
    writer->queue().sync([this] { writer->flush(); });
    // Removes the log together with both folders above it. The next flush must recreate the
    // folders and the file.
    std::filesystem::remove_all(path.parent_path().parent_path());
    submit(2, 2);
    writer->queue().sync([this] { writer->flush(); });
    EXPECT_EQ(linesOf(path), std::vector<std::string>{R"j({"n":2})j"});
    // The recreated log is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SyncObservationWriterTest, ALogThatCannotBeLookedAtIsNeverReplacedByAnEmptyOne) {
    // Failing looks from the first on: the log's own and, with two, the size test's as well.
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        submit(1, 1);
        writer->queue().sync([this] { writer->flush(); });
        {
            // The status checks of the log fail for a while. The flush must still append to the
            // existing log rather than start an empty one.
            testsupport::FailingStatusChecks failingLooks(path, 0, failing);
            submit(2, 2);
            writer->queue().sync([this] { writer->flush(); });
        }
        EXPECT_EQ(linesOf(path), (std::vector<std::string>{R"j({"n":1})j", R"j({"n":2})j"}));
        std::filesystem::remove(path);
    }
}

TEST_F(SyncObservationWriterTest, AnUnwritableBatchIsDroppedAndLaterBatchesGoOn) {
    // A folder where the log should be: nothing can be appended.
    std::filesystem::create_directories(path);
    submit(1, 1);
    writer->queue().sync([this] { writer->flush(); });
    std::filesystem::remove(path);
    submit(2, 2);
    writer->queue().sync([this] { writer->flush(); });
    EXPECT_EQ(linesOf(path), std::vector<std::string>{R"j({"n":2})j"});
}

TEST_F(SyncObservationWriterTest, AnEmptyFlushTouchesNoFile) {
    // A flush with nothing buffered creates neither the folder nor the file.
    writer->queue().sync([this] { writer->flush(); });
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SyncObservationWriterTest, DestroyingAWriterWritesWhatItBuffered) {
    submit(1, 3);
    // Destroying the writer writes its buffer before it returns, so the three lines are on disk
    // without waiting on the queue.
    writer.reset();
    EXPECT_EQ(linesOf(path).size(), 3u);
}

}  // namespace sync_observation_tests
