/*
 * Checks how the quota notification manager turns a current snapshot, with or without a previous
 * one, into alerts in the notification centre and rows in the inbox store. The fixture's process
 * helper calls manager.process and then waits for both the manager's scheduling and the centre, so
 * every expectation reads settled state. The tests tell immediately posted alerts from scheduled
 * ones by their one-second trigger interval. A scenario runner replays JSON fixture files step by
 * step and compares a text dump of centre and inbox after each step with a stored expected file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SnapshotAlertTestSupport.h"
#include "platform/CLocale.h"
#include "platform/DateFormatting.h"
#include "platform/Locale.h"

namespace brinkvault::notificationstest {
namespace snapshot_processing_tests {

class SnapshotProcessingTest : public SnapshotAlertTest {
protected:
    // The manager schedules asynchronously and the centre answers on its own thread; without both
    // waits, pending() could return a partly built list.
    void process(const QuotaSnapshot& snapshot, const std::optional<QuotaSnapshot>& previous) {
        manager.process(snapshot, previous);
        manager.waitUntilSchedulingIdle();
        center->waitUntilIdle();
    }
};

// With no previous snapshot, or one that is not older than the current one, usage rising from 10
// to 95 raises nothing immediate. Only the imminent-reset and reset-complete alerts for the reset
// 7200 s ahead get scheduled, and their identifiers carry that reset instant.
TEST_F(SnapshotProcessingTest, WithoutANewerPreviousSnapshotOnlySchedulingRuns) {
    preferencesStore().save(alertingPreferences());
    const auto previous = quotaSnapshot(at(-300), {providerQuota("alpha", "Alpha", {quotaWindow("w", 10, at(100))})});
    const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 95, at(7200))})});
    // A copy of previous with the current generatedAt, so it is not older than current; the loop
    // expects the same result as with no previous snapshot at all.
    auto sameTime = previous;
    sameTime.generatedAt = current.generatedAt;
    // Both passes run on the same fixture state, so the second pass also shows that processing
    // again leaves two requests and two rows, not four.
    for (const auto& earlier : {std::optional<QuotaSnapshot>(), std::optional<QuotaSnapshot>(sameTime)}) {
        process(current, earlier);
        EXPECT_EQ(identifiersOf(pending()), (std::vector<std::string>{"quota.imminent-reset.alpha.w.2025-03-01T14:00:00Z",
                                                                      "quota.reset-complete.alpha.w.2025-03-01T14:00:00Z"}));
        EXPECT_EQ(inboxStore().loadAllEntries().size(), 2u); // the scheduled alerts' own rows
    }
}

// Window a rises from 70 to 85 and crosses the 80 threshold. Window b falls from 90 to 5, and its
// reset moves from 100 s in the past to 18000 s ahead, so b has just reset.
TEST_F(SnapshotProcessingTest, ImmediateAlertsArePostedInOneListInKindOrder) {
    auto preferences = alertingPreferences();
    // Thresholds are keyed by surface name; the single value 80 is the ".80" part of the threshold
    // identifier.
    preferences.resetNotifications.surfaceThresholds["macOS"] = {80};
    preferencesStore().save(preferences);
    const auto previous = quotaSnapshot(at(-300), {providerQuota("alpha", "Alpha", {quotaWindow("a", 70, at(1200), 1), quotaWindow("b", 90, at(-100), 2)})});
    const auto current = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("a", 85, at(600), 1), quotaWindow("b", 5, at(18000), 2)})});
    process(current, previous);
    std::vector<std::string> immediate;
    for (const auto& entry : pending()) {
        // A one-second trigger marks an alert posted at once; scheduled alerts carry their own
        // longer interval.
        if (entry.request.trigger.timeInterval == 1.0) immediate.push_back(entry.request.identifier);
    }
    // Window a's imminent alert and window b's reset-complete alert have scheduled twins
    // (same identifiers) that are already pending, so they are not posted again.
    EXPECT_EQ(immediate, (std::vector<std::string>{"quota.threshold.alpha.a.80.2025-03-01T12:10:00Z"}));
    const auto list = identifiersOf(pending());
    // The immediate and the scheduled route both produce this identifier; the count of 1 shows
    // they share one pending request.
    EXPECT_EQ(std::count(list.begin(), list.end(), "quota.reset-complete.alpha.b.2025-03-01T17:00:00Z"), 1);

    // A reset already past has no scheduled twin: its reset-complete alert is posted after
    // the threshold alert, behind window a's scheduled alerts.
    center->removeAllPendingNotificationRequests();
    // A fresh manager on the same stores and surface runs against the emptied centre.
    QuotaNotificationManager other{preferencesStore(), inboxStore(), QuotaAlertSurface::macOS};
    auto withoutTwins = current;
    withoutTwins.providers[0].windows[0].resetsAt = at(600);
    // A reset 5 s in the past cannot be scheduled, so window b's reset-complete alert is posted at
    // once, and its identifier carries that past instant.
    withoutTwins.providers[0].windows[1].resetsAt = at(-5);
    other.process(withoutTwins, previous);
    other.waitUntilSchedulingIdle();
    // Order: window a's two scheduled alerts, then the immediate threshold alert, then window b's
    // immediate reset-complete alert.
    EXPECT_EQ(identifiersOf(pending()), (std::vector<std::string>{"quota.imminent-reset.alpha.a.2025-03-01T12:10:00Z",
                                                                  "quota.reset-complete.alpha.a.2025-03-01T12:10:00Z",
                                                                  "quota.threshold.alpha.a.80.2025-03-01T12:10:00Z",
                                                                  "quota.reset-complete.alpha.b.2025-03-01T11:59:55Z"}));
}

// Two snapshots processed back to back while the centre holds its answers: the later
// snapshot's scheduled alerts are the only ones left pending.
TEST_F(SnapshotProcessingTest, SchedulingRunsOneAtATimeSoTheLastSnapshotWins) {
    preferencesStore().save(alertingPreferences());
    const auto first = quotaSnapshot(at(0), {providerQuota("alpha", "Alpha", {quotaWindow("w", 80, at(7200))})});
    const auto second = quotaSnapshot(at(1), {providerQuota("alpha", "Alpha", {quotaWindow("w", 80, at(10800))})});
    // While answers are held, both process calls are queued before either scheduling run gets a
    // reply.
    center->holdAnswersForTesting(true);
    manager.process(first, std::nullopt);
    manager.process(second, std::nullopt);
    center->holdAnswersForTesting(false);
    // The runs go one after the other, so the second snapshot's reset, 10800 s ahead, replaces the
    // first one's reset, 7200 s ahead, and the first one's identifiers are gone.
    manager.waitUntilSchedulingIdle();
    EXPECT_EQ(identifiersOf(pending()), (std::vector<std::string>{"quota.imminent-reset.alpha.w.2025-03-01T15:00:00Z",
                                                                  "quota.reset-complete.alpha.w.2025-03-01T15:00:00Z"}));
}

// Runs a scenario file: a clock, zone, locale and language, compact preferences and a run
// of snapshots; prints what is pending and delivered in the centre and what the inbox
// holds after each snapshot.
class ScenarioRunner {
public:
    explicit ScenarioRunner(const nlohmann::json& scenario) : scenario_(scenario) {}

    // The locale override holds for the whole run. The clock starts at the scenario's "now", in
    // seconds since 1970, and preferences are saved before the first step. Each step moves the
    // clock by its optional "advance", which defaults to 0. It builds the snapshot at the new time
    // and processes it against the previous step's snapshot, none for step 1. It then waits and
    // appends the centre dump and every inbox entry.
    std::string run(platform::ScopedManualClock& clock, QuotaNotificationManager& manager,
                    platform::UserNotificationCenter& center, const QuotaPreferencesStore& preferencesStore,
                    QuotaNotifyInboxStore inbox) {
        platform::ScopedLocaleOverride locale{scenario_.at("locale").get<std::string>(),
                                              scenario_.at("timeZone").get<std::string>(),
                                              {scenario_.at("preferredLanguage").get<std::string>()}};
        clock.set(platform::Date::fromTimeIntervalSince1970(scenario_.at("now").get<double>()));
        preferencesStore.save(preferences());
        std::optional<QuotaSnapshot> previous;
        std::ostringstream out;
        int stepNumber = 0;
        for (const auto& step : scenario_.at("steps")) {
            clock.advance(step.value("advance", 0.0));
            const QuotaSnapshot current = snapshot(step, clock.now());
            manager.process(current, previous);
            manager.waitUntilSchedulingIdle();
            center.waitUntilIdle();
            // Step numbers start at 1; the time is printed in GMT.
            out << "== step " << ++stepNumber << " at " << refreshEventISO(clock.now()) << "\n";
            dump(out, center.snapshot(), clock.now());
            out << "inbox:\n";
            for (const auto& entry : inbox.loadAllEntries()) {
                const auto& envelope = entry.envelope;
                // An absent subtitle prints as empty text; deliveredVia is written with its JSON
                // conversion.
                out << "  " << envelope.id << "\n    " << envelope.title << " | " << envelope.subtitle.value_or("")
                    << " | " << envelope.body << " | " << nlohmann::json(entry.deliveredVia).dump() << "\n";
            }
            previous = current;
        }
        return out.str();
    }

private:
    // A fixed POSIX locale and GMT keep step headers the same whatever locale and zone the
    // scenario overrides.
    static std::string refreshEventISO(platform::Date date) {
        return platform::DateFormatter::withPattern("yyyy-MM-dd'T'HH:mm:ss'Z'")
            .locale("en_US_POSIX")
            .timeZone(platform::TimeZone::gmt())
            .format(date);
    }

    static void dump(std::ostream& out, const platform::UserNotificationCenter::Snapshot& state, platform::Date now) {
        out << "pending:\n";
        for (const auto& entry : state.pending) {
            const auto& content = entry.request.content;
            // The fire date prints as seconds from now. The sound prints "none" when absent and
            // "default" when it has no name.
            out << "  " << entry.request.identifier << " (in " << entry.fireDate.timeIntervalSince(now) << " s)\n    "
                << content.title << " | " << content.body << " | thread " << content.threadIdentifier << " | sound "
                << (content.sound ? content.sound->name.value_or("default") : "none") << "\n";
        }
        // Delivered notifications are only counted, not listed.
        out << "delivered: " << state.delivered.size() << "\n";
    }

    // Builds on alertingPreferences. "language" is required, while "thresholds" and "profiles" are
    // optional. "thresholds" replaces the macOS threshold list. "profiles" is an object keyed by
    // provider id, each with a required amount and renewalDay and an optional "days" that defaults
    // to 3.
    QuotaUserPreferences preferences() const {
        auto preferences = alertingPreferences();
        QuotaLanguagePreference language = QuotaLanguagePreference::english;
        fromString(scenario_.at("language").get<std::string>(), language);
        preferences.appLanguage = language;
        if (scenario_.contains("thresholds")) {
            preferences.resetNotifications.surfaceThresholds["macOS"] = scenario_["thresholds"].get<std::vector<std::int64_t>>();
        }
        const auto profiles = scenario_.value("profiles", nlohmann::json::object());
        for (const auto& [id, fields] : profiles.items()) {
            ProviderSubscriptionProfile profile;
            profile.billingAmount = fields.at("amount").get<double>();
            profile.renewalDay = fields.at("renewalDay").get<std::int64_t>();
            profile.renewalReminderDays = fields.value("days", std::int64_t{3});
            preferences.providerProfiles[id] = profile;
        }
        return preferences;
    }

    // Each window is an array of name, usage and seconds until reset, where null means no reset.
    // The reset is relative to the step's time. Importance counts 0, 1, 2 in file order and
    // restarts for every provider. "source" is an array of four strings used in order.
    QuotaSnapshot snapshot(const nlohmann::json& step, platform::Date now) const {
        std::vector<ProviderQuota> providers;
        for (const auto& provider : step.at("providers")) {
            std::vector<QuotaWindow> windows;
            std::int64_t importance = 0;
            for (const auto& window : provider.at("windows")) {
                std::optional<platform::Date> resetsAt;
                if (!window.at(2).is_null()) resetsAt = now.addingTimeInterval(window.at(2).get<double>());
                windows.push_back(quotaWindow(window.at(0).get<std::string>(), window.at(1).get<double>(), resetsAt, importance++));
            }
            providers.push_back(providerQuota(provider.at("id").get<std::string>(), provider.at("name").get<std::string>(), windows));
        }
        const auto& source = scenario_.at("source");
        return quotaSnapshot(now, std::move(providers),
                             QuotaSnapshotSource{source.at(0).get<std::string>(), source.at(1).get<std::string>(),
                                                 source.at(2).get<std::string>(), source.at(3).get<std::string>()});
    }

    nlohmann::json scenario_;
};

class SnapshotScenarioTest : public SnapshotAlertTest {};

// Each scenario pairs a .json input with a .txt expected dump in the same folder.
TEST_F(SnapshotScenarioTest, FixtureScenariosMatchTheirDumps) {
    const std::filesystem::path folder = std::filesystem::path(BV_TEST_DATA_DIR) / "notifications" / "scenarios";
    for (const char* name : {"alerts-en", "alerts-zh"}) {
        SCOPED_TRACE(name);
        std::ifstream scenarioFile(folder / (std::string(name) + ".json"));
        ASSERT_TRUE(scenarioFile) << "missing scenario " << name;
        const auto scenario = [&] {
            const platform::CLocaleScope cLocale; // prices have fractions; the parser reads the locale's point
            return nlohmann::json::parse(scenarioFile);
        }();
        // The centre and inbox are emptied and a new manager is made for every scenario, so one
        // scenario's alerts cannot leak into the next dump.
        center->removeAllPendingNotificationRequests();
        center->removeAllDeliveredNotifications();
        QuotaNotificationManager scenarioManager{preferencesStore(), inboxStore(), QuotaAlertSurface::macOS};
        QuotaNotifyInboxStore inbox = inboxStore();
        inbox.clear();
        const std::string dump = ScenarioRunner(scenario).run(clock, scenarioManager, *center, preferencesStore(), inbox);
        const auto expectedPath = folder / (std::string(name) + ".txt");
        // When the variable is set to any value, the expected file is rewritten with the current
        // dump before reading, so the comparison then passes.
        if (std::getenv("BV_UPDATE_SCENARIO_DUMPS")) std::ofstream(expectedPath) << dump;
        std::ifstream expectedFile(expectedPath);
        // Reads the whole expected file; if it does not exist, the expected text is empty and any
        // non-empty dump fails.
        const std::string expected{std::istreambuf_iterator<char>(expectedFile), std::istreambuf_iterator<char>()};
        EXPECT_EQ(dump, expected);
    }
}

} // namespace snapshot_processing_tests
} // namespace brinkvault::notificationstest
