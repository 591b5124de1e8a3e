#pragma once
// Tells the application whether the version it runs is still allowed. The authority is
// one record per platform ("mac", "ios") in the public database of the configured
// CloudKit container, carrying a minimum and a critical minimum version, a message in
// English and Simplified Chinese and an update link. A refresh fetches the record and
// publishes a verdict: ok, warning (older than the minimum) or blocked (older than the
// critical minimum). Failures never reach the caller; they keep the last verdict, except
// that a missing record (or one of another type) withdraws it.
// Main thread: state, refreshSoon() and refresh() belong to platform::MainQueue; only the
// CloudKit fetch completes elsewhere, and its outcome is written back on the main queue.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/CaseIterable.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/Published.h"
#include "platform/URL.h"
#include "platform/cloudkit/Account.h"

namespace brinkvault {

enum class QuotaAppVersionKillSwitchLevel { ok, warning, blocked };
enum class QuotaAppVersionKillSwitchPlatform { ios, mac };

template <>
struct CaseTable<QuotaAppVersionKillSwitchLevel> {
    static constexpr std::array<std::pair<QuotaAppVersionKillSwitchLevel, std::string_view>, 3> cases{{
        {QuotaAppVersionKillSwitchLevel::ok, "ok"},
        {QuotaAppVersionKillSwitchLevel::warning, "warning"},
        {QuotaAppVersionKillSwitchLevel::blocked, "blocked"},
    }};
};
template <>
struct CaseTable<QuotaAppVersionKillSwitchPlatform> {
    static constexpr std::array<std::pair<QuotaAppVersionKillSwitchPlatform, std::string_view>, 2> cases{{
        {QuotaAppVersionKillSwitchPlatform::ios, "ios"},
        {QuotaAppVersionKillSwitchPlatform::mac, "mac"},
    }};
};

inline std::string_view toString(QuotaAppVersionKillSwitchLevel value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaAppVersionKillSwitchLevel& value) {
    return caseFromName(text, value);
}
inline std::string_view toString(QuotaAppVersionKillSwitchPlatform value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaAppVersionKillSwitchPlatform& value) {
    return caseFromName(text, value);
}

class QuotaAppVersionKillSwitch : public std::enable_shared_from_this<QuotaAppVersionKillSwitch> {
public:
    using Level = QuotaAppVersionKillSwitchLevel;
    using Platform = QuotaAppVersionKillSwitchPlatform;
    using LanguageSource = std::function<QuotaLanguagePreference()>;

    // The record type the developer identity publishes the records under. The switch
    // fetches by name and trusts only a record of this type; one of another type under
    // that name reads as no record.
    static constexpr const char* policyRecordType = "QuotaAppVersionPolicy";
    static constexpr const char* observationComponent = "app_version_kill_switch";

    struct State {
        Level level = Level::ok;
        std::optional<std::string> minimumVersion;
        std::optional<std::string> criticalMinimumVersion;
        std::string message;
        std::optional<platform::URL> updateURL;
        std::optional<platform::Date> fetchedAt;

        // Level ok, nothing else: the verdict until a record says otherwise.
        static const State& unknown();
        bool operator==(const State&) const = default;
    };

    // Why a refresh did not reach CloudKit.
    struct RefreshPreconditionError {
        enum class Kind { invalidContainerIdentifier, missingCloudKitEntitlement };
        Kind kind;
        // The identifier as configured for the first case, trimmed for the second.
        std::string containerID;
        bool operator==(const RefreshPreconditionError&) const = default;
    };

    // A started refresh task. Cancelling it only marks it: a refresh always runs to its
    // end and publishes its outcome.
    class RefreshTask {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::atomic<bool> cancelled_ = false;
    };

    // Held by a shared pointer so a pending refresh can outlive its caller's reference.
    // No input or output happens here.
    static std::shared_ptr<QuotaAppVersionKillSwitch> make(
        QuotaSyncConfiguration configuration, Platform platform, std::string currentVersion, LanguageSource language,
        platform::cloudkit::ServiceEnvironment environment = platform::cloudkit::ServiceEnvironment::current());
    ~QuotaAppVersionKillSwitch();
    QuotaAppVersionKillSwitch(const QuotaAppVersionKillSwitch&) = delete;
    QuotaAppVersionKillSwitch& operator=(const QuotaAppVersionKillSwitch&) = delete;

    State state() const { return state_.value(); }
    // Object observers: told before every write of the state.
    platform::PublishedSubscription onObjectWillChange(std::function<void()> notice) {
        return state_.onWillChange(std::move(notice));
    }
    // Each written state.
    platform::PublishedSubscription subscribeToState(std::function<void(const State&)> subscriber) {
        return state_.subscribe(std::move(subscriber));
    }

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    Platform platform() const { return platform_; }
    const std::string& currentVersion() const { return currentVersion_; }
    std::shared_ptr<RefreshTask> refreshTask() const { return refreshTask_; }

    // Main thread. Cancels the last task and queues a new one on the main queue that runs
    // refresh() if the switch still exists when it starts. No delay, no debounce.
    void refreshSoon();
    // Main thread. Starts the fetch; the outcome (state and one observation) is written on
    // the main queue when the fetch completes, then `completion` runs there.
    void refresh(std::function<void()> completion = {});

    // The pure pieces of a refresh.
    static Level level(std::string_view currentVersion, const std::optional<std::string>& minimumVersion,
                       const std::optional<std::string>& criticalMinimumVersion);
    // The identifier to use, or the failure: a malformed identifier wins over a missing
    // entitlement.
    static std::optional<RefreshPreconditionError> containerCheck(const std::string& configured,
                                                                  bool entitled);
    static bool entitlementCheck(const std::string& configured);

private:
    QuotaAppVersionKillSwitch(QuotaSyncConfiguration configuration, Platform platform, std::string currentVersion,
                              LanguageSource language, platform::cloudkit::ServiceEnvironment environment);

    void recordEvent(const std::string& action, std::map<std::string, std::string> details) const;

    platform::Published<State> state_{State::unknown()};
    const QuotaSyncConfiguration configuration_;
    const Platform platform_;
    const std::string currentVersion_;
    const LanguageSource language_;
    const platform::cloudkit::ServiceEnvironment environment_;
    std::shared_ptr<RefreshTask> refreshTask_;
};

} // namespace brinkvault
