/*
 * Tests a switch that reads a per-platform policy record from the container's public CloudKit
 * database and turns the running version into a level of ok, warning or blocked. Its static rules
 * (level, containerCheck, entitlementCheck) are checked by tables with no server involved. The
 * fixture publishes policy records as the developer identity, builds a mac switch for account
 * "alice", and drives refresh through the main queue. Each test then reads the resulting state,
 * the willChange and state subscriptions, and the observation events. Records must be seeded
 * before the refresh that is meant to see them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/Clock.h"
#include "platform/Entitlements.h"
#include "platform/Locale.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/cloudkit/PublicRecordRules.h"
#include "support/ObservationCapture.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "support/TemporaryHome.h"
#include "sync/pairing/QuotaAppVersionKillSwitch.h"

namespace brinkvault {
namespace app_version_kill_switch_tests {

namespace ck = platform::cloudkit;
using KillSwitch = QuotaAppVersionKillSwitch;
using Level = KillSwitch::Level;

// Used both as the configured container and as the one container the fixture's entitlements grant,
// so a switch built with it passes every precondition unless a test overrides one.
constexpr const char* containerID = "iCloud.org.brinkvault.app";

// As the rows show, an empty current version is always ok. Components compare numerically, so
// "1.9" is below "1.10" and "1.02" equals "1.2". A longer minimum such as "1.0.0" outranks "1.0".
// A critical minimum above the current version blocks whatever the plain minimum says. Empty
// thresholds count as absent. A leading space or an uppercase letter sorts the current version
// below the minimum.
TEST(AppVersionKillSwitchLevelTests, LevelRuleTable) {
    const struct {
        const char* current;
        std::optional<std::string> minimum;
        std::optional<std::string> critical;
        Level expected;
    } cases[] = {
        {"", "9.0", "9.0", Level::ok},
        {"1.9", "1.10", std::nullopt, Level::warning},
        {"1.10", "1.9", std::nullopt, Level::ok},
        {"1.0", "1.0.0", std::nullopt, Level::warning},
        {"2.0", "2.0", std::nullopt, Level::ok},
        {"2.0", "2.0.1-beta", std::nullopt, Level::warning},
        {"1.2a", "1.2b", std::nullopt, Level::warning},
        {"1.02", "1.2", std::nullopt, Level::ok},
        {"1.0", std::nullopt, "1.5", Level::blocked},
        {"1.0", "0.5", "1.5", Level::blocked},
        {"1.0", "1.2", "", Level::warning},
        {"1.0", "", "", Level::ok},
        {"3.0", "2.0", "1.0", Level::ok},
        {" 1.0", "1.0", std::nullopt, Level::warning},
        {"V1", "v1", std::nullopt, Level::warning},
    };
    for (const auto& c : cases) {
        // Absent thresholds print as "-", so a failing row can be told apart from one with an
        // empty threshold.
        SCOPED_TRACE(std::string(c.current) + " vs " + c.minimum.value_or("-") + "/" + c.critical.value_or("-"));
        EXPECT_EQ(KillSwitch::level(c.current, c.minimum, c.critical), c.expected);
    }
    // Digit runs compare by value and a shorter prefix sorts first, which is what makes "10"
    // greater than "9" while "a" is less than "a1".
    EXPECT_EQ(platform::numericCompare("1.02", "1.2"), std::weak_ordering::equivalent);
    EXPECT_EQ(platform::numericCompare("10", "9"), std::weak_ordering::greater);
    EXPECT_EQ(platform::numericCompare("a", "a1"), std::weak_ordering::less);
}

// The configured identifier is trimmed before comparison. The identifier check comes before the
// entitlement check: " icloud.x " without the grant still reports invalidContainerIdentifier. A
// missing entitlement reports the trimmed identifier, while an invalid identifier reports the raw
// text.
TEST(AppVersionKillSwitchLevelTests, ContainerCheckTable) {
    using Kind = KillSwitch::RefreshPreconditionError::Kind;
    const struct {
        const char* configured;
        bool entitled;
        std::optional<KillSwitch::RefreshPreconditionError> expected;
    } cases[] = {
        {"iCloud.org.brinkvault.app", true, std::nullopt},
        {"  iCloud.org.brinkvault.app\n", true, std::nullopt},
        {"  iCloud.org.brinkvault.app\n", false, {{Kind::missingCloudKitEntitlement, "iCloud.org.brinkvault.app"}}},
        {"iCloud.$(CONTAINER_ID)", true, {{Kind::invalidContainerIdentifier, "iCloud.$(CONTAINER_ID)"}}},
        {"iCloud.com.example.brinkvault", true, {{Kind::invalidContainerIdentifier, "iCloud.com.example.brinkvault"}}},
        {" icloud.x ", false, {{Kind::invalidContainerIdentifier, " icloud.x "}}},
        {"   ", false, {{Kind::invalidContainerIdentifier, "   "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(KillSwitch::containerCheck(c.configured, c.entitled), c.expected);
    }
}

// Values are taken as PropertyListValue, so a row can put a single text, an array, a number or a
// dictionary under either key and test how each kind is read.
platform::PropertyListDictionary grants(platform::PropertyListValue containers, platform::PropertyListValue services) {
    return {{"com.apple.developer.icloud-container-identifiers", std::move(containers)},
            {"com.apple.developer.icloud-services", std::move(services)}};
}

// The container key may hold an array or a single text, and it must contain the trimmed configured
// identifier. The services key must contain "CloudKit" in exactly that case. Non-text array
// members are skipped. Any other kind, or no entitlements at all, yields false. A blank configured
// identifier matches nothing, not even a blank entry.
TEST(AppVersionKillSwitchLevelTests, EntitlementCheckTable) {
    using platform::PropertyListArray;
    const struct {
        const char* name;
        std::optional<platform::PropertyListDictionary> entitlements;
        const char* configured;
        bool expected;
    } cases[] = {
        {"listed", grants(PropertyListArray{containerID}, PropertyListArray{"CloudKit"}), containerID, true},
        {"single texts", grants(containerID, "CloudKit"), containerID, true},
        {"trimmed id listed", grants(containerID, "CloudKit"), " iCloud.org.brinkvault.app ", true},
        {"other id", grants(PropertyListArray{"iCloud.other"}, PropertyListArray{"CloudKit"}), containerID, false},
        {"no CloudKit service", grants(PropertyListArray{containerID}, PropertyListArray{"CloudDocuments"}),
         containerID, false},
        {"service in other case", grants(containerID, "cloudkit"), containerID, false},
        {"non-text members skipped", grants(PropertyListArray{7, containerID}, PropertyListArray{true, "CloudKit"}),
         containerID, true},
        {"wrong kinds", grants(7, platform::PropertyListDictionary{}), containerID, false},
        {"no task", std::nullopt, containerID, false},
        {"blank", grants(PropertyListArray{""}, "CloudKit"), "  ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The override lasts one iteration, so each row sees only its own entitlements; nullopt
        // stands for a process with no entitlements.
        const platform::ScopedEntitlementsOverride entitlements(c.entitlements);
        EXPECT_EQ(KillSwitch::entitlementCheck(c.configured), c.expected);
    }
}

class AppVersionKillSwitchTests : public ::testing::Test {
protected:
    // Resetting on both ends keeps work queued by one test from running during the next.
    AppVersionKillSwitchTests() { platform::MainQueue::reset(); }
    ~AppVersionKillSwitchTests() override { platform::MainQueue::reset(); }

    // Every account shares the temporary home's cloud directory, so a record saved by one identity
    // is visible to the others; only the name differs.
    ck::ServiceEnvironment account(const char* name) const { return {home.cloudPath(), std::string(name)}; }

    // The developer identity publishes the policy records.
    void seedPolicy(const char* platformName, std::vector<std::pair<std::string, ck::FieldValue>> fields) {
        // Policy records are written as the developer identity, the only one whose records of the
        // policy type the switch accepts.
        const ck::Container container(containerID, ck::ServiceEnvironment::developerForTesting(home.cloudPath()));
        const ck::BlockingDatabase database(container.publicCloudDatabase());
        ck::Record record(KillSwitch::policyRecordType, ck::RecordID(platformName));
        // An existing record is reused with every field cleared, so only the given fields remain.
        // When the fetch throws because no record exists yet, the fresh record under the platform
        // name is saved instead.
        try {
            record = database.fetch(ck::RecordID(platformName));
            for (const auto& key : record.allKeys()) record.remove(key);
        } catch (const ck::CloudKitError&) {
        }
        for (auto& [key, value] : fields) record.set(key, value);
        database.save(record);
    }

    void removePolicy(const char* platformName) {
        const ck::Container container(containerID, ck::ServiceEnvironment::developerForTesting(home.cloudPath()));
        ck::BlockingDatabase(container.publicCloudDatabase()).deleteRecord(ck::RecordID(platformName));
    }

    // The language closure counts how often the switch asks for the preference; the container
    // defaults to the granted one.
    std::shared_ptr<KillSwitch> makeSwitch(std::string version, QuotaLanguagePreference language = QuotaLanguagePreference::english,
                                           std::string configured = containerID) {
        QuotaSyncConfiguration configuration;
        configuration.cloudKitContainerID = std::move(configured);
        return KillSwitch::make(configuration, KillSwitch::Platform::mac, std::move(version),
                                [this, language] {
                                    ++languageAsks;
                                    return language;
                                },
                                account("alice"));
    }

    // Pumps the main queue until the refresh has written its outcome.
    static void refreshAndWait(KillSwitch& killSwitch) {
        bool done = false;
        // The completion runs on the main queue, so the flag becomes true only while the queue is
        // pumped.
        killSwitch.refresh([&done] { done = true; });
        pumpUntil([&done] { return done; });
    }

    static void pumpUntil(const std::function<bool()>& condition) {
        // The loop sleeps 1 ms only when the queue had nothing to run, which gives the service
        // threads time to post results. It is bounded at 20000 rounds, and the ASSERT then fails
        // the test when the condition never held.
        for (int round = 0; round < 20000 && !condition(); ++round) {
            if (platform::MainQueue::runUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(condition());
    }

    testsupport::TemporaryHome home;
    testsupport::ObservationCapture capture;
    // Grants the container with the CloudKit service by default; a test removes the grant with a
    // nested override.
    platform::ScopedEntitlementsOverride entitlements{grants(containerID, platform::PropertyListArray{"CloudKit"})};
    int languageAsks = 0;
};

TEST_F(AppVersionKillSwitchTests, FetchedRecordBecomesTheStateWithOneEvent) {
    // The critical minimum 1.2 is below 1.9, so the warning comes only from the minimum 1.10.
    seedPolicy("mac", {{"minimumVersion", "1.10"},
                       {"criticalMinimumVersion", "1.2"},
                       {"messageEN", "Please update"},
                       {"messageZH", "请更新"},
                       {"updateURL", "https://brinkvault.org/download"}});
    // The clock is fixed before the refresh, so fetchedAt can be compared exactly with
    // clock.now().
    const platform::ScopedManualClock clock(*platform::ISO8601::parse("2025-03-01T08:00:00Z"));
    auto killSwitch = makeSwitch("1.9");
    int willChange = 0;
    const auto subscription = killSwitch->onObjectWillChange([&willChange] { ++willChange; });
    refreshAndWait(*killSwitch);

    const auto state = killSwitch->state();
    EXPECT_EQ(state.level, Level::warning);
    EXPECT_EQ(state.minimumVersion, "1.10");
    EXPECT_EQ(state.criticalMinimumVersion, "1.2");
    EXPECT_EQ(state.message, "Please update");
    ASSERT_TRUE(state.updateURL);
    EXPECT_EQ(state.updateURL->absoluteString(), "https://brinkvault.org/download");
    EXPECT_EQ(state.fetchedAt, clock.now());
    EXPECT_EQ(willChange, 1);
    // One refresh emits exactly one willChange, asks for the language once and records one
    // "fetched" event with the versions and the level.
    EXPECT_EQ(languageAsks, 1);

    const auto observations = capture.observations();
    ASSERT_EQ(observations.size(), 1u);
    EXPECT_EQ(observations[0].component, "app_version_kill_switch");
    EXPECT_EQ(observations[0].action, "fetched");
    EXPECT_EQ(observations[0].caller, "refresh()");
    EXPECT_EQ(observations[0].detail("platform"), "mac");
    EXPECT_EQ(observations[0].detail("current"), "1.9");
    EXPECT_EQ(observations[0].detail("minimum"), "1.10");
    EXPECT_EQ(observations[0].detail("critical"), "1.2");
    EXPECT_EQ(observations[0].detail("level"), "warning");
}

TEST_F(AppVersionKillSwitchTests, RecordFieldsOfTheWrongKindCountAsAbsent) {
    // A number in minimumVersion counts as absent, and the critical 0.1 is below 1.0, so the level
    // is ok. The empty English message falls back to the Chinese one, the non-https link is
    // dropped, and the absent minimum is reported as an empty detail.
    seedPolicy("mac", {{"minimumVersion", std::int64_t{5}},
                       {"criticalMinimumVersion", "0.1"},
                       {"messageEN", ""},
                       {"messageZH", "只有中文"},
                       {"updateURL", "javascript:alert(1)"}});
    auto killSwitch = makeSwitch("1.0");
    refreshAndWait(*killSwitch);
    const auto state = killSwitch->state();
    EXPECT_EQ(state.level, Level::ok);
    EXPECT_FALSE(state.minimumVersion);
    EXPECT_EQ(state.message, "只有中文");
    EXPECT_FALSE(state.updateURL);
    EXPECT_EQ(capture.observations().back().detail("minimum"), "");
}

// A link is kept only when its scheme is https in any case and it names a host; an empty host,
// another scheme, or text that is no URL drops it.
TEST_F(AppVersionKillSwitchTests, UpdateLinkIsKeptOnlyWhenAbsoluteHttps) {
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"https://brinkvault.org/u", true}, {"HTTPS://brinkvault.org/u", true}, {"http://brinkvault.org/u", false},
        {"file:///etc/passwd", false},      {"https:///nohost", false},         {"not a url", false},
        {"brinkvault://pair", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row rewrites the same record and uses a fresh switch, so no earlier row's state
        // carries over.
        seedPolicy("mac", {{"updateURL", c.text}});
        auto killSwitch = makeSwitch("1.0");
        refreshAndWait(*killSwitch);
        EXPECT_EQ(killSwitch->state().updateURL.has_value(), c.kept);
    }
}

// An explicit preference takes its own message and falls back to the other one when that message
// is empty. "system" follows the current locale: zh_CN and zh_TW both pick Chinese, while en_GB
// and "C" pick English.
TEST_F(AppVersionKillSwitchTests, MessageLanguageTable) {
    const struct {
        QuotaLanguagePreference language;
        const char* locale;
        const char* english;
        const char* chinese;
        const char* expected;
    } cases[] = {
        {QuotaLanguagePreference::english, "zh_CN", "EN", "ZH", "EN"},
        {QuotaLanguagePreference::english, "en_US", "", "ZH", "ZH"},
        {QuotaLanguagePreference::chineseSimplified, "en_US", "EN", "ZH", "ZH"},
        {QuotaLanguagePreference::chineseSimplified, "en_US", "EN", "", "EN"},
        {QuotaLanguagePreference::system, "zh_TW", "EN", "ZH", "ZH"},
        {QuotaLanguagePreference::system, "en_GB", "EN", "ZH", "EN"},
        {QuotaLanguagePreference::system, "C", "EN", "ZH", "EN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // The current locale decides, not the preferred languages.
        const platform::ScopedLocaleOverride locale(
            platform::LocaleOverride{c.locale, "UTC", std::vector<std::string>{"en-US"}});
        seedPolicy("mac", {{"messageEN", c.english}, {"messageZH", c.chinese}});
        auto killSwitch = makeSwitch("1.0", c.language);
        refreshAndWait(*killSwitch);
        EXPECT_EQ(killSwitch->state().message, c.expected);
    }
}

// A network failure keeps the blocked verdict from the earlier fetch. Only a missing record resets
// the state to unknown. The three refreshes log fetched, fetch_failed and unknown_item in that
// order.
TEST_F(AppVersionKillSwitchTests, MissingRecordWithdrawsAVerdictWhileFailuresKeepIt) {
    seedPolicy("mac", {{"criticalMinimumVersion", "2.0"}});
    auto killSwitch = makeSwitch("1.0");
    refreshAndWait(*killSwitch);
    EXPECT_EQ(killSwitch->state().level, Level::blocked);

    {
        ck::ScopedFaultInjection faults;
        faults->failOperations(ck::CloudKitError(ck::ErrorCode::networkUnavailable));
        refreshAndWait(*killSwitch);
    }
    EXPECT_EQ(killSwitch->state().level, Level::blocked);

    removePolicy("mac");
    refreshAndWait(*killSwitch);
    EXPECT_EQ(killSwitch->state(), KillSwitch::State::unknown());

    const auto actions = capture.actions("app_version_kill_switch");
    EXPECT_EQ(actions, (std::vector<std::string>{"fetched", "fetch_failed", "unknown_item"}));
    // Index 1 is the fetch_failed event, which must carry the error rather than the absent marker.
    EXPECT_NE(capture.observations()[1].detail("error"), "<absent>");
}

// Any account may create a record of an open type under a name no policy holds yet; only
// the developer's policy type decides, so another account cannot block every installation
// or offer its own link.
TEST_F(AppVersionKillSwitchTests, ARecordOfAnotherTypeUnderThePlatformNameIsNoPolicy) {
    // A non-developer account saves a record of the mailbox type under the platform name "mac",
    // with thresholds high enough to block and its own link.
    const ck::Container container(containerID, account("mallory"));
    ck::Record planted(QuotaNotifyMailboxService::recordType, ck::RecordID("mac"));
    planted.set("minimumVersion", "999.0");
    planted.set("criticalMinimumVersion", "999.0");
    planted.set("messageEN", "Update now");
    planted.set("updateURL", "https://mallory.example/update");
    ck::BlockingDatabase(container.publicCloudDatabase()).save(planted);

    auto killSwitch = makeSwitch("1.0");
    refreshAndWait(*killSwitch);
    // The record is reported as unknown_item with the type that was found, and neither its verdict
    // nor its link reaches the state.
    EXPECT_EQ(killSwitch->state(), KillSwitch::State::unknown());
    EXPECT_FALSE(killSwitch->state().updateURL);
    const auto last = capture.observations().back();
    EXPECT_EQ(last.action, "unknown_item");
    EXPECT_EQ(last.detail("foundRecordType"), QuotaNotifyMailboxService::recordType);

    // The developer's own record for the other platform still sets the verdict.
    QuotaSyncConfiguration configuration;
    configuration.cloudKitContainerID = containerID;
    auto iosSwitch = KillSwitch::make(configuration, KillSwitch::Platform::ios, "1.0",
                                      [] { return QuotaLanguagePreference::english; }, account("alice"));
    seedPolicy("ios", {{"minimumVersion", "2.0"}});
    refreshAndWait(*iosSwitch);
    EXPECT_EQ(iosSwitch->state().level, Level::warning);
    // Reseeding with only the critical field also removes minimumVersion, because seedPolicy
    // clears old fields, and the level moves from warning to blocked.
    seedPolicy("ios", {{"criticalMinimumVersion", "2.0"}});
    refreshAndWait(*iosSwitch);
    EXPECT_EQ(iosSwitch->state().level, Level::blocked);
}

// Every row fails before any fetch: the switch writes no state, and it logs precondition_failed
// with the reason and the configured text exactly as given. As the last row shows, an invalid
// identifier is reported even when the entitlement is missing too.
TEST_F(AppVersionKillSwitchTests, PreconditionFailuresReachNoServerAndKeepTheState) {
    const struct {
        const char* configured;
        bool entitled;
        const char* reason;
    } cases[] = {
        {" iCloud.$(CONTAINER_ID) ", true, "invalid_container_identifier"},
        {"iCloud.com.example.brinkvault", true, "invalid_container_identifier"},
        {" iCloud.org.brinkvault.app ", false, "missing_cloudkit_entitlement"},
        {"icloud.bad", false, "invalid_container_identifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        // The optional holds the empty-entitlement override for one iteration only, so the
        // fixture's grant returns for the next row.
        std::optional<platform::ScopedEntitlementsOverride> noGrant;
        if (!c.entitled) noGrant.emplace(platform::PropertyListDictionary{});
        auto killSwitch = makeSwitch("1.0", QuotaLanguagePreference::english, c.configured);
        int writes = 0;
        const auto subscription = killSwitch->subscribeToState([&writes](const KillSwitch::State&) { ++writes; });
        refreshAndWait(*killSwitch);
        EXPECT_EQ(writes, 0);
        const auto last = capture.observations().back();
        EXPECT_EQ(last.action, "precondition_failed");
        EXPECT_EQ(last.detail("reason"), c.reason);
        EXPECT_EQ(last.detail("container"), c.configured);
    }
}

// With no record seeded, both refreshes yield unknown, and each one still sends a willChange and a
// state write although the values are equal.
TEST_F(AppVersionKillSwitchTests, EqualStatesStillNotifyObservers) {
    auto killSwitch = makeSwitch("1.0");
    std::vector<KillSwitch::State> written;
    int willChange = 0;
    const auto notices = killSwitch->onObjectWillChange([&willChange] { ++willChange; });
    const auto values = killSwitch->subscribeToState([&written](const KillSwitch::State& state) { written.push_back(state); });
    refreshAndWait(*killSwitch);
    refreshAndWait(*killSwitch);
    EXPECT_EQ(willChange, 2);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], KillSwitch::State::unknown());
    EXPECT_EQ(written[1], KillSwitch::State::unknown());
}

TEST_F(AppVersionKillSwitchTests, TwoRefreshSoonCallsBothWriteInCompletionOrder) {
    seedPolicy("mac", {{"minimumVersion", "2.0"}});
    auto killSwitch = makeSwitch("1.0");
    std::vector<Level> written;
    const auto values = killSwitch->subscribeToState([&written](const KillSwitch::State& state) {
        written.push_back(state.level);
    });
    // The first task's fetch is held on its service thread until the second has completed
    // and the record has changed.
    ck::ScopedFaultInjection faults;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    faults->setSleeper([released](double) { released.wait(); });
    faults->addLatency(1.0, ck::OperationMatch{ck::OperationKind::fetchRecords});

    killSwitch->refreshSoon();
    const auto firstTask = killSwitch->refreshTask();
    killSwitch->refreshSoon();
    // A second refreshSoon cancels the task it replaces, and refreshTask then returns the new
    // task.
    EXPECT_TRUE(firstTask->isCancelled());
    EXPECT_FALSE(killSwitch->refreshTask()->isCancelled());
    // The first completed write is a warning from minimum 2.0. The record is then rewritten with
    // only a message before the held fetch is released, so that fetch reads ok.
    pumpUntil([&] { return capture.actions("app_version_kill_switch").size() == 1; });
    seedPolicy("mac", {{"messageEN", "fine now"}});
    release.set_value();
    pumpUntil([&] { return capture.actions("app_version_kill_switch").size() == 2; });
    // The cancelled first task still ran to its end, and wrote last.
    EXPECT_EQ(written, (std::vector<Level>{Level::warning, Level::ok}));
    EXPECT_EQ(killSwitch->state().message, "fine now");
}

// Dropping the last reference cancels the pending task, and running the queue afterwards records
// no observation.
TEST_F(AppVersionKillSwitchTests, RefreshSoonDoesNothingOnceTheSwitchIsGone) {
    auto killSwitch = makeSwitch("1.0");
    killSwitch->refreshSoon();
    const auto task = killSwitch->refreshTask();
    killSwitch.reset();
    EXPECT_TRUE(task->isCancelled());
    platform::MainQueue::runUntilIdle();
    EXPECT_TRUE(capture.observations().empty());
}

}  // namespace app_version_kill_switch_tests
} // namespace brinkvault
