/*
 * Builds the sample snapshot and sample preferences that stand in when nothing real can be read.
 * Rows from two static tables are turned, one by one, into providers with a single generic window
 * and into monthly subscription profiles keyed by provider id. The snapshot is rebuilt on every
 * call from the clock; the tables themselves are built once.
 */
#include "widget/DialkiteQuotaProvider.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace brinkvault {

namespace {

// One sample provider: its identity and model texts, the used share of its only window, the
// seconds from now to that window's reset, and the window length in minutes when known.
struct SampleProviderRow {
    const char* id;
    const char* displayName;
    const char* modelID;
    const char* modelDisplayName;
    double usedPercent;
    double resetsAfterSeconds;
    std::optional<std::int64_t> windowMinutes;
};

// One sample subscription profile, stored under its provider id.
struct SampleProfileRow {
    const char* providerID;
    const char* accountLevel;
    double billingAmount;
    std::int64_t renewalDay;
    std::int64_t renewalReminderDays;
};

} // namespace

QuotaSnapshot DialkiteQuotaProvider::sampleSnapshot() {
    static const SampleProviderRow rows[] = {
        {"codex", "Codex", "gpt-5", "GPT-5", 43.0, 18480, 300},
        {"cursor", "Cursor", "claude-sonnet-4", "Sonnet 4", 24.4, 49620, std::nullopt},
        {"gemini", "Gemini", "gemini-2.5-pro", "2.5 Pro", 12.0, 39600, 1440},
        {"claude", "Claude", "claude-opus-4", "Opus 4", 67.0, 93600, 10080},
        {"windsurf", "Windsurf", "gpt-4.1", "GPT-4.1", 31.0, 32400, 1440},
        {"z.ai", "Z.ai", "glm-4.5", "GLM 4.5", 30.0, 30180, 1440},
    };
    // The clock is read once, so all six providers and the snapshot share one reference time; the
    // first row's window resets at now + 18480 s, about 5 h 8 min later.
    const platform::Date now = platform::Clock::now();
    std::vector<ProviderQuota> providers;
    providers.reserve(std::size(rows));
    for (const SampleProviderRow& row : rows) {
        QuotaWindow window;
        // Every sample window shares the same id and label, importance 0 and the generic semantic;
        // only the used share, the reset and the length differ.
        window.id = "primary";
        window.label = "Primary";
        window.usedPercent = row.usedPercent;
        window.resetsAt = now.addingTimeInterval(row.resetsAfterSeconds);
        window.windowMinutes = row.windowMinutes;
        window.importance = 0;
        window.semantic = QuotaWindowSemantic::generic;
        // The model id and model display name go in as strings, and the remaining optional
        // arguments are left empty.
        providers.emplace_back(row.id, row.displayName, std::string(row.modelID), std::string(row.modelDisplayName),
                               now, std::nullopt, std::vector<QuotaWindow>{window}, QuotaProviderStrategy::unknown,
                               std::nullopt, std::nullopt);
    }
    return QuotaSnapshot(1, now, std::nullopt, std::move(providers));
}

QuotaUserPreferences DialkiteQuotaProvider::samplePreferences() {
    static const SampleProfileRow rows[] = {
        {"codex", "OpenAI Pro", 20.0, 28, 3},
        {"cursor", "Orbit Pro", 20.0, 16, 3},
        {"gemini", "Advanced", 19.99, 8, 3},
        {"claude", "Max", 100.0, 3, 5},
    };
    // Clearing the profiles of the empty document makes the four rows the only profiles, whatever
    // that document holds by default.
    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    preferences.providerProfiles.clear();
    for (const SampleProfileRow& row : rows) {
        // Every profile gets an empty custom name, USD monthly billing and reminders switched on;
        // only the level, amount, renewal day and reminder lead differ per row.
        ProviderSubscriptionProfile profile;
        profile.customDisplayName = "";
        profile.accountLevel = row.accountLevel;
        profile.billingAmount = row.billingAmount;
        profile.billingCycle = QuotaBillingCycle::monthly;
        profile.currencyCode = "USD";
        profile.renewalDay = row.renewalDay;
        profile.renewalReminderDays = row.renewalReminderDays;
        profile.renewalReminderEnabled = true;
        profile.customIcon = QuotaCustomIcon();
        // Assignment by provider id means a repeated id would keep only its last row.
        preferences.providerProfiles[row.providerID] = profile;
    }
    return preferences;
}

} // namespace brinkvault
