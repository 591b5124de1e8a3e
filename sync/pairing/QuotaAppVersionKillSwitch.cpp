/*
 * Runs the version kill switch. refresh checks the configured container identifier and the
 * CloudKit entitlements of the process, then fetches the record named after the platform from the
 * public database of the container, and turns the result into a State on the main queue. Helpers
 * read the text fields of the record, choose the message language, keep only https update links
 * and compare versions to set the level. Every outcome, precondition failures included, is logged
 * through recordEvent with the platform added. refreshSoon only queues refresh on the main queue.
 */
#include "sync/pairing/QuotaAppVersionKillSwitch.h"

#include <set>
#include <utility>

#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Entitlements.h"
#include "platform/Locale.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/Record.h"

namespace brinkvault {

namespace app_version_kill_switch {
namespace {

namespace ck = platform::cloudkit;

// Entitlement keys read from the running task: the container must appear under the first key and
// "CloudKit" under the second.
constexpr const char* containerIdentifiersEntitlement = "com.apple.developer.icloud-container-identifiers";
constexpr const char* servicesEntitlement = "com.apple.developer.icloud-services";

// No value gives nothing, one text gives itself, a list gives its texts; anything else
// gives nothing.
std::set<std::string> entitlementTexts(const std::optional<platform::PropertyListValue>& value) {
    // A plist string "X" gives {"X"}; an array ["X", 3] gives {"X"}, with members that are not
    // text skipped; a number or dictionary gives an empty set.
    std::set<std::string> texts;
    if (!value) return texts;
    if (const auto* text = value->asString()) {
        texts.insert(*text);
    } else if (const auto* list = value->asArray()) {
        for (const auto& member : *list) {
            if (const auto* memberText = member.asString()) texts.insert(*memberText);
        }
    }
    return texts;
}

std::optional<std::string> textField(const ck::Record& record, const char* key) {
    const auto* field = record.get(key);
    // A field of another kind, such as a number, reads as absent, just as a missing field does.
    const std::string* text = field ? field->asText() : nullptr;
    if (text == nullptr) return std::nullopt;
    return *text;
}

// The language of the current locale ("zh" of "zh_Hans_CN"); "en" when it names none.
std::string currentLocaleLanguageCode() {
    const std::string identifier = platform::currentLocaleIdentifier();
    // find_first_of gives npos when there is no separator, and substr then takes the whole
    // identifier: "en_US" gives "en", "fr" gives "fr", and "" gives "" and then "en".
    const std::string language = identifier.substr(0, identifier.find_first_of("_-"));
    return language.empty() ? std::string("en") : language;
}

std::string chosenMessage(QuotaLanguagePreference language, const std::string& english, const std::string& chinese) {
    bool prefersChinese = language == QuotaLanguagePreference::chineseSimplified;
    // The system preference defers to the locale; only the "zh" prefix is tested, so "zh_Hant_TW"
    // also counts as Chinese.
    if (language == QuotaLanguagePreference::system) prefersChinese = currentLocaleLanguageCode().starts_with("zh");
    // Each language falls back to the other when its own text is empty; when both are empty the
    // message is empty.
    if (prefersChinese) return chinese.empty() ? english : chinese;
    return english.empty() ? chinese : english;
}

// Only an absolute https link is offered to the user: a record could otherwise point the
// update button at any scheme the device would open.
std::optional<platform::URL> updateLink(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto url = platform::URL::fromString(*text);
    if (!url || platform::lowercased(url->scheme()) != "https") return std::nullopt;
    const auto host = url->host();
    // An https URL with no host, or an empty host, is refused as well.
    if (!host || host->empty()) return std::nullopt;
    return url;
}

} // namespace
} // namespace app_version_kill_switch

const QuotaAppVersionKillSwitch::State& QuotaAppVersionKillSwitch::State::unknown() {
    // A function-local static, built once with every field at its default: level ok, no versions,
    // empty message, no link, no fetch time.
    static const State unknownState;
    return unknownState;
}

std::shared_ptr<QuotaAppVersionKillSwitch> QuotaAppVersionKillSwitch::make(
    QuotaSyncConfiguration configuration, Platform platform, std::string currentVersion, LanguageSource language,
    platform::cloudkit::ServiceEnvironment environment) {
    // Uses new directly because the constructor is private and make_shared cannot reach it; shared
    // ownership is what lets refresh use weak_from_this and shared_from_this.
    return std::shared_ptr<QuotaAppVersionKillSwitch>(new QuotaAppVersionKillSwitch(
        std::move(configuration), platform, std::move(currentVersion), std::move(language), std::move(environment)));
}

QuotaAppVersionKillSwitch::QuotaAppVersionKillSwitch(QuotaSyncConfiguration configuration, Platform platform,
                                                     std::string currentVersion, LanguageSource language,
                                                     platform::cloudkit::ServiceEnvironment environment)
    : configuration_(std::move(configuration)),
      platform_(platform),
      currentVersion_(std::move(currentVersion)),
      language_(std::move(language)),
      environment_(std::move(environment)) {}

QuotaAppVersionKillSwitch::~QuotaAppVersionKillSwitch() {
    // This only marks the task; a block already queued holds a weak pointer and finds nothing to
    // refresh once the switch is gone.
    if (refreshTask_) refreshTask_->cancel();
}

QuotaAppVersionKillSwitch::Level QuotaAppVersionKillSwitch::level(std::string_view currentVersion,
                                                                  const std::optional<std::string>& minimumVersion,
                                                                  const std::optional<std::string>& criticalMinimumVersion) {
    // An empty current version never warns or blocks.
    if (currentVersion.empty()) return Level::ok;
    // The critical bound is tested first, so a version below both bounds is blocked rather than
    // warned. With minimum "2.0" and critical "1.5", "1.4" is blocked, "1.8" gets a warning and
    // "2.0" is ok.
    if (criticalMinimumVersion && !criticalMinimumVersion->empty() &&
        platform::numericCompare(currentVersion, *criticalMinimumVersion) < 0) {
        return Level::blocked;
    }
    if (!minimumVersion || minimumVersion->empty()) return Level::ok;
    if (platform::numericCompare(currentVersion, *minimumVersion) < 0) return Level::warning;
    return Level::ok;
}

bool QuotaAppVersionKillSwitch::entitlementCheck(const std::string& configured) {
    using namespace app_version_kill_switch;
    const std::string trimmed = platform::trimmed(configured);
    // Blank configuration fails before any entitlements are read.
    if (trimmed.empty()) return false;
    const auto task = platform::currentTaskEntitlements();
    // When the entitlements of the current task cannot be read, the task counts as unentitled.
    if (!task) return false;
    // Both must hold: the trimmed container is listed among the container identifiers, and
    // "CloudKit" is listed among the iCloud services.
    return entitlementTexts(task->value(containerIdentifiersEntitlement)).contains(trimmed) &&
           entitlementTexts(task->value(servicesEntitlement)).contains("CloudKit");
}

std::optional<QuotaAppVersionKillSwitch::RefreshPreconditionError> QuotaAppVersionKillSwitch::containerCheck(
    const std::string& configured, bool entitled) {
    const std::string trimmed = platform::trimmed(configured);
    // The format is judged on the trimmed text; the entitlement verdict, computed by the caller,
    // matters only when the format passes.
    if (!isConfiguredCloudKitContainerIdentifier(trimmed)) return RefreshPreconditionError{RefreshPreconditionError::Kind::invalidContainerIdentifier, configured};
    if (!entitled) return RefreshPreconditionError{RefreshPreconditionError::Kind::missingCloudKitEntitlement, trimmed};
    return std::nullopt;
}

void QuotaAppVersionKillSwitch::recordEvent(const std::string& action,
                                            std::map<std::string, std::string> details) const {
    // emplace leaves a "platform" key supplied by the caller untouched.
    details.emplace("platform", std::string(toString(platform_)));
    // Logged under the caller name "refresh()" whatever path led here, and stamped with the
    // current clock.
    recordSyncObservation(configuration_, observationComponent, action, "refresh()", std::nullopt, std::nullopt,
                          platform::Clock::now(), std::nullopt, std::nullopt, details);
}

void QuotaAppVersionKillSwitch::refreshSoon() {
    // The previous task is marked before it is replaced, so only the newest task held in
    // refreshTask_ is unmarked.
    if (refreshTask_) refreshTask_->cancel();
    auto task = std::make_shared<RefreshTask>();
    std::weak_ptr<QuotaAppVersionKillSwitch> weakSelf = weak_from_this();
    // Captures a weak pointer so a queued block neither keeps the switch alive nor touches it
    // after it is destroyed.
    platform::MainQueue::async([weakSelf] {
        if (auto self = weakSelf.lock()) self->refresh();
    });
    refreshTask_ = std::move(task);
}

void QuotaAppVersionKillSwitch::refresh(std::function<void()> completion) {
    namespace ck = platform::cloudkit;
    using namespace app_version_kill_switch;
    // The record name is the text of the platform, "ios" or "mac".
    const std::string recordName(toString(platform_));
    const std::string& configured = configuration_.cloudKitContainerID;
    // entitlementCheck runs before containerCheck, so the entitlements are read even for an
    // identifier that will fail as invalid.
    if (const auto failure = containerCheck(configured, entitlementCheck(configured))) {
        const bool invalid = failure->kind == RefreshPreconditionError::Kind::invalidContainerIdentifier;
        recordEvent("precondition_failed",
                    {{"reason", invalid ? "invalid_container_identifier" : "missing_cloudkit_entitlement"},
                     {"container", configured}});
        // On this path completion runs at once, without a hop through the main queue, and the
        // state is left unchanged.
        if (completion) completion();
        return;
    }

    // The switch stays alive until its fetch has completed and its outcome is written.
    auto self = shared_from_this();
    const auto finish = [self, completion = std::move(completion)](const ck::Result<ck::Record>& result) {
        // Only a fetched record of the policy type becomes a verdict; every other result falls to
        // the branches below.
        if (result.ok() && result.value().recordType() == policyRecordType) {
            const ck::Record& record = result.value();
            State next;
            next.minimumVersion = textField(record, "minimumVersion");
            next.criticalMinimumVersion = textField(record, "criticalMinimumVersion");
            const std::string english = textField(record, "messageEN").value_or("");
            const std::string chinese = textField(record, "messageZH").value_or("");
            const auto link = textField(record, "updateURL");
            // The language source is asked when the outcome is written, not when refresh started.
            next.message = chosenMessage(self->language_(), english, chinese);
            next.level = level(self->currentVersion_, next.minimumVersion, next.criticalMinimumVersion);
            next.updateURL = updateLink(link);
            // fetchedAt is set only here, so the unknown state written below never carries a fetch
            // time.
            next.fetchedAt = platform::Clock::now();
            self->state_.set(next);
            self->recordEvent("fetched", {{"current", self->currentVersion_},
                                          {"minimum", next.minimumVersion.value_or("")},
                                          {"critical", next.criticalMinimumVersion.value_or("")},
                                          {"level", std::string(toString(next.level))}});
        } else if (result.ok() || result.error().code() == ck::ErrorCode::unknownItem) {
            // Record names are shared by every type in the zone, and any account may create
            // records of an open type: only the developer's policy type speaks for the
            // developer, so a record of another type under the platform's name is no policy.
            std::map<std::string, std::string> details;
            // A record of the wrong type has its type logged; a missing record is logged with no
            // details.
            if (result.ok()) details.emplace("foundRecordType", result.value().recordType());
            // Withdraws any earlier verdict, going back to level ok.
            self->state_.set(State::unknown());
            self->recordEvent("unknown_item", std::move(details));
        } else {
            // Any other error leaves the previous state as it is.
            self->recordEvent("fetch_failed", {{"error", result.error().description()}});
        }
        if (completion) completion();
    };

    try {
        // Building the container can throw; both catches call finish at once, on the calling
        // thread, so completion still runs.
        const ck::Container container(platform::trimmed(configured), environment_);
        container.publicCloudDatabase().fetch(ck::RecordID(recordName), [finish](const ck::Result<ck::Record>& result) {
            // The fetch completes on a service thread; the outcome belongs to the main queue.
            platform::MainQueue::async([finish, result] { finish(result); });
        });
    } catch (const ck::CloudKitError& error) {
        // A CloudKit error keeps its code, so an unknownItem error thrown here also resets the
        // state.
        finish(ck::Result<ck::Record>(error));
    } catch (const std::exception& error) {
        // Any other exception becomes internalError, which lands in the fetch_failed branch.
        finish(ck::Result<ck::Record>(ck::CloudKitError(ck::ErrorCode::internalError, error.what())));
    }
}

} // namespace brinkvault
