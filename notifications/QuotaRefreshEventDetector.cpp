/*
 * Finds quota refreshes by comparing two snapshots. windowEarlyRenewEvents pairs each current
 * provider and window with its counterpart in the previous snapshot. It turns a pair into an
 * earlyRenew event when the old reset was still well ahead, usage fell by at least 10 points and a
 * future reset is announced, with thresholds set by provider and window length.
 * providerRecoveryEvents groups a list of events by source, provider and snapshot time and folds
 * each group of two or more into one providerRecovery event, ranking windows by the minutes that
 * windowMinutes parses from their labels. Both results are stably sorted by eventAt and then a
 * text key.
 */
#include "notifications/QuotaRefreshEventDetector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/QuotaFormatting.h"
#include "core/SaturatingArithmetic.h"
#include "notifications/QuotaRefreshEventText.h"
#include "platform/Text.h"

namespace brinkvault {

namespace quota_refresh_event_detector {
namespace {

// 10080 minutes is seven days. A window at least this long is long and gets the "long-cycle" and
// "weekly-anchor" tags, and exactly this length ranks first in preferredResetRank.
constexpr std::int64_t longWindowMinutes = 10080;
// Percentage points by which usage must fall between the two snapshots.
constexpr double minimumDrop = 10.0;

// Strict weak order on instants even for NaN (last), so no sort can be upset.
bool dateLess(platform::Date lhs, platform::Date rhs) {
    const double left = lhs.timeIntervalSinceReferenceDate();
    const double right = rhs.timeIntervalSinceReferenceDate();
    // Two NaN instants are each not less than the other, so they count as equal.
    if (std::isnan(left)) return false;
    if (std::isnan(right)) return true;
    return left < right;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// Code points of the composed forms; ASCII texts (nearly all identifiers) are their own
// composed form, so their bytes compare directly.
std::strong_ordering textOrder(std::string_view lhs, std::string_view rhs) {
    if (isASCII(lhs) && isASCII(rhs)) return lhs <=> rhs;
    return platform::canonicalCodePointOrder(lhs, rhs);
}

// ---- Early renewals
// ------------------------------------------------------------------

struct Thresholds {
    // Seconds by which the old reset must still lie ahead of the current snapshot.
    double minimumEarliness;
    // Highest used percentage allowed after the refresh.
    double highestUsedAfter;
};

// providerKey is the trimmed, lower-cased provider id. "codex" and "claude" get 300 s and 5 %
// whatever the window length. Others get 3600 s and 10 % for long windows, and 900 s and 5 % for
// short windows or windows with no length.
Thresholds thresholdsFor(const std::string& providerKey, bool longWindow) {
    if (providerKey == "codex" || providerKey == "claude") return {300, 5.0};
    return longWindow ? Thresholds{3600, 10.0} : Thresholds{900, 5.0};
}

bool isLongWindow(const QuotaWindow& window) {
    // A window with no known length counts as short.
    return window.windowMinutes && *window.windowMinutes >= longWindowMinutes;
}

// 86400 s is one day and 21600 s is six hours, so earliness 30000 gives high and 90000 gives
// critical.
QuotaRefreshEventSeverity severityFor(double earliness) {
    if (earliness >= 86400) return QuotaRefreshEventSeverity::critical;
    if (earliness >= 21600) return QuotaRefreshEventSeverity::high;
    return QuotaRefreshEventSeverity::warn;
}

// The key-specific tag and "long-cycle"; the caller adds "weekly-anchor".
std::vector<std::string> earlyRenewTags(const std::string& providerKey, const QuotaWindow& window) {
    std::vector<std::string> tags;
    // The key is already trimmed and lower-cased, so an id of "Codex " gives "codex-special".
    if (providerKey == "codex" || providerKey == "claude") tags.push_back(providerKey + "-special");
    if (isLongWindow(window)) tags.emplace_back("long-cycle");
    return tags;
}

std::string windowLabelOf(const QuotaWindow& window) {
    std::string label = QuotaFormatting::windowLabel(window.windowMinutes);
    // When the minute count formats as "-", the window's own label is used instead.
    return label == "-" ? window.label : label;
}

const ProviderQuota* previousProvider(const QuotaSnapshot& previous, const std::string& providerID) {
    for (const ProviderQuota& candidate : previous.providers) {
        // Ids are compared byte for byte and the first match wins. nullptr means the provider has
        // no entry in the previous snapshot.
        if (candidate.id == providerID) return &candidate;
    }
    return nullptr;
}

// The window of the same id, else the previous provider's most important
// window.
std::optional<QuotaWindow> previousWindow(const ProviderQuota& provider, const QuotaWindow& current) {
    for (const QuotaWindow& candidate : provider.windows) {
        if (candidate.id == current.id) return candidate;
    }
    if (provider.windows.empty()) return std::nullopt;
    // Sorting a copy leaves the previous snapshot untouched. A provider with no windows gives no
    // counterpart.
    std::vector<QuotaWindow> byImportance = provider.windows;
    sortWindowsByImportanceThenUsage(byImportance);
    return byImportance.front();
}

std::optional<QuotaRefreshEvent> earlyRenewEvent(const QuotaSnapshot& current, const QuotaSnapshot& previous,
                                                 const ProviderQuota& provider, const QuotaWindow& window,
                                                 const QuotaWindow& before) {
    // Each test is a condition that must hold, so NaN anywhere yields no event.
    if (!before.resetsAt || !window.resetsAt) return std::nullopt;
    const platform::Date oldReset = *before.resetsAt;
    const platform::Date newReset = *window.resetsAt;
    // An unchanged reset time means no refresh happened.
    if (oldReset == newReset) return std::nullopt;
    const std::string providerKey = platform::lowercased(platform::trimmed(provider.id));
    const Thresholds thresholds = thresholdsFor(providerKey, isLongWindow(window));
    // Seconds from the current snapshot to the old reset, positive while that reset was still
    // ahead. Example for "codex": snapshot at T, old reset at T+3600, usage 80 then 2, new reset
    // at T+18000. Earliness 3600 > 300, the drop of 78 is ≥ 10, 2 ≤ 5 and the new reset is ahead,
    // so the result is an event with severity warn and tag "codex-special".
    const double earliness = oldReset.timeIntervalSince(current.generatedAt);
    if (!(earliness > thresholds.minimumEarliness)) return std::nullopt;
    if (!(before.usedPercent - window.usedPercent >= minimumDrop)) return std::nullopt;
    if (!(window.usedPercent <= thresholds.highestUsedAfter)) return std::nullopt;
    // The announced reset must lie after the current snapshot.
    if (!(newReset > current.generatedAt)) return std::nullopt;

    // A long window gets "long-cycle" from earlyRenewTags and "weekly-anchor" here. The
    // constructor sorts the tags.
    std::vector<std::string> tags = earlyRenewTags(providerKey, window);
    if (isLongWindow(window)) tags.emplace_back("weekly-anchor");
    const std::string label = windowLabelOf(window);
    // eventAt is the current snapshot time, so every event from one call shares it. A missing
    // source gives sourceID "unknown" and no name. The window is its own preferred next reset.
    return QuotaRefreshEvent(QuotaRefreshEventKind::earlyRenew, QuotaRefreshEventScope::window,
                             current.source ? current.source->sourceID : "unknown",
                             current.source ? std::optional<std::string>(current.source->sourceName) : std::nullopt,
                             provider.id, provider.displayName, window.id, label, {}, {}, previous.generatedAt,
                             current.generatedAt, current.generatedAt, oldReset, newReset, before.usedPercent,
                             window.usedPercent, earliness, severityFor(earliness), std::move(tags), window.id, label,
                             newReset);
}

// Stable: eventAt, then the given keys; equal keys keep their input order.
template <typename Key>
void sortByEventAtThen(std::vector<QuotaRefreshEvent>& events, Key key) {
    // Each key is computed once per event rather than at every comparison. The events are then
    // moved into the new order, and the vector is replaced as a whole.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(events.size());
    for (std::size_t index = 0; index < events.size(); ++index) keys.emplace_back(key(events[index]), index);
    std::stable_sort(keys.begin(), keys.end(), [&events](const auto& lhs, const auto& rhs) {
        const platform::Date leftAt = events[lhs.second].eventAt;
        const platform::Date rightAt = events[rhs.second].eventAt;
        if (dateLess(leftAt, rightAt)) return true;
        if (dateLess(rightAt, leftAt)) return false;
        return textOrder(lhs.first, rhs.first) == std::strong_ordering::less;
    });
    std::vector<QuotaRefreshEvent> sorted;
    sorted.reserve(events.size());
    for (const auto& entry : keys) sorted.push_back(std::move(events[entry.second]));
    events = std::move(sorted);
}

// ---- Provider recoveries
// -------------------------------------------------------------

std::string recoveryGroupKey(const QuotaRefreshEvent& event) {
    // Events from the same source, provider and snapshot time share a key. Its parts are compared
    // as bytes, not canonically.
    return event.sourceID + "|" + event.providerID + "|" + refreshEventISOText(event.currentSnapshotAt);
}

// Groups in order of first appearance, each in input order.
std::vector<std::vector<const QuotaRefreshEvent*>> recoveryGroups(const std::vector<QuotaRefreshEvent>& events) {
    std::vector<std::vector<const QuotaRefreshEvent*>> groups;
    std::unordered_map<std::string, std::size_t> groupIndex;
    for (const QuotaRefreshEvent& event : events) {
        // The first event with a given key fixes its group's position, and later events with that
        // key append to the group.
        const auto [position, inserted] = groupIndex.try_emplace(recoveryGroupKey(event), groups.size());
        if (inserted) groups.emplace_back();
        // The pointers refer to the input vector and stay valid only while that vector is
        // unchanged.
        groups[position->second].push_back(&event);
    }
    return groups;
}

// Lower ranks are preferred. Exactly 10080 minutes gives 0, and 9999 or more gives 1, which
// includes the absent and unreadable markers from windowMinutes. Shorter windows give 10000 minus
// their minutes, so 1440 (8560) comes before 300 (9700). If the subtraction overflows for a very
// negative count, the rank is the largest value.
std::int64_t preferredResetRank(std::int64_t minutes) {
    if (minutes == longWindowMinutes) return 0;
    if (minutes >= 9999) return 1;
    std::int64_t rank = 0;
    if (__builtin_sub_overflow(std::int64_t{10000}, minutes, &rank)) return std::numeric_limits<std::int64_t>::max();
    return rank;
}

bool windowIDLess(const QuotaRefreshEvent& lhs, const QuotaRefreshEvent& rhs) {
    // A missing window id orders as the empty text, ahead of all others.
    return textOrder(lhs.windowID.value_or(""), rhs.windowID.value_or("")) == std::strong_ordering::less;
}

// group is taken by value, so sorting does not reorder the caller's group. Events are ordered by
// rank, then by earliest new reset (eventAt if none), then by window id.
const QuotaRefreshEvent* preferredResetEvent(std::vector<const QuotaRefreshEvent*> group) {
    if (group.empty()) return nullptr;
    std::stable_sort(group.begin(), group.end(), [](const QuotaRefreshEvent* lhs, const QuotaRefreshEvent* rhs) {
        const std::int64_t leftRank = preferredResetRank(QuotaRefreshEventDetector::windowMinutes(lhs->windowLabel));
        const std::int64_t rightRank = preferredResetRank(QuotaRefreshEventDetector::windowMinutes(rhs->windowLabel));
        if (leftRank != rightRank) return leftRank < rightRank;
        const platform::Date leftReset = lhs->newResetAt.value_or(lhs->eventAt);
        const platform::Date rightReset = rhs->newResetAt.value_or(rhs->eventAt);
        if (dateLess(leftReset, rightReset)) return true;
        if (dateLess(rightReset, leftReset)) return false;
        return windowIDLess(*lhs, *rhs);
    });
    return group.front();
}

std::vector<std::string> labelsInLabelOrder(std::vector<const QuotaRefreshEvent*> group) {
    // Sorts by ascending minutes, so "5h" (300) comes before "7d" (10080), and missing or
    // unreadable labels come last; ties go by window id. Events without a label add nothing, so
    // the list may be shorter than the group.
    std::stable_sort(group.begin(), group.end(), [](const QuotaRefreshEvent* lhs, const QuotaRefreshEvent* rhs) {
        const std::int64_t leftMinutes = QuotaRefreshEventDetector::windowMinutes(lhs->windowLabel);
        const std::int64_t rightMinutes = QuotaRefreshEventDetector::windowMinutes(rhs->windowLabel);
        if (leftMinutes != rightMinutes) return leftMinutes < rightMinutes;
        return windowIDLess(*lhs, *rhs);
    });
    std::vector<std::string> labels;
    for (const QuotaRefreshEvent* event : group) {
        if (event->windowLabel) labels.push_back(*event->windowLabel);
    }
    return labels;
}

std::optional<QuotaRefreshEvent> providerRecoveryEvent(const std::vector<const QuotaRefreshEvent*>& group) {
    // A single event is not a provider recovery.
    if (group.size() < 2) return std::nullopt;
    const QuotaRefreshEvent& first = *group.front();
    // The constructor keeps labels as given, so their order by window length is set here.
    std::vector<std::string> labels = labelsInLabelOrder(group);
    // The reset times of this event become the recovery's previous, new and preferred next reset.
    const QuotaRefreshEvent& preferred = *preferredResetEvent(group);

    std::vector<std::string> tags;
    std::vector<std::string> windowIDs;
    // Starting from the first member gives each fold a defined starting value. The loop keeps the
    // highest from-usage, the lowest to-usage, the greatest earliness and the strongest severity
    // in enum order. Example: members 5h (3600 s, warn) and 7d (90000 s, critical) give 90000 s
    // and critical, and 7d becomes preferred because its rank is 0.
    double fromUsedPercent = first.fromUsedPercent;
    double toUsedPercent = first.toUsedPercent;
    double earlyBySeconds = first.earlyBySeconds;
    QuotaRefreshEventSeverity severity = first.severity;
    for (const QuotaRefreshEvent* event : group) {
        tags.insert(tags.end(), event->tags.begin(), event->tags.end());
        // Ids are collected in group order, and members without one add nothing.
        if (event->windowID) windowIDs.push_back(*event->windowID);
        fromUsedPercent = std::max(fromUsedPercent, event->fromUsedPercent);
        toUsedPercent = std::min(toUsedPercent, event->toUsedPercent);
        earlyBySeconds = std::max(earlyBySeconds, event->earlyBySeconds);
        severity = std::max(severity, event->severity);
    }
    tags.emplace_back("provider-recovery");
    // The initializer sorts the window identifiers and makes the tags unique and
    // sorted.
    return QuotaRefreshEvent(QuotaRefreshEventKind::providerRecovery, QuotaRefreshEventScope::provider, first.sourceID,
                             first.sourceName, first.providerID, first.providerDisplayName, std::nullopt, std::nullopt,
                             std::move(windowIDs), std::move(labels), first.previousSnapshotAt, first.currentSnapshotAt,
                             first.eventAt, preferred.previousResetAt, preferred.newResetAt, fromUsedPercent,
                             toUsedPercent, earlyBySeconds, severity, std::move(tags), preferred.windowID,
                             preferred.windowLabel, preferred.newResetAt);
}

} // namespace
} // namespace quota_refresh_event_detector

std::vector<QuotaRefreshEvent> QuotaRefreshEventDetector::windowEarlyRenewEvents(const QuotaSnapshot& current,
                                                                                 const QuotaSnapshot& previous) {
    std::vector<QuotaRefreshEvent> events;
    // Providers missing from the previous snapshot, and windows with no counterpart there, yield
    // nothing.
    for (const ProviderQuota& provider : current.providers) {
        const ProviderQuota* before = quota_refresh_event_detector::previousProvider(previous, provider.id);
        if (before == nullptr) continue;
        for (const QuotaWindow& window : provider.windows) {
            const std::optional<QuotaWindow> beforeWindow =
                quota_refresh_event_detector::previousWindow(*before, window);
            if (!beforeWindow) continue;
            if (auto event =
                    quota_refresh_event_detector::earlyRenewEvent(current, previous, provider, window, *beforeWindow)) {
                events.push_back(std::move(*event));
            }
        }
    }
    // Every event here has eventAt equal to current.generatedAt, so in effect they are ordered by
    // envelopeID text.
    quota_refresh_event_detector::sortByEventAtThen(events,
                                                    [](const QuotaRefreshEvent& event) { return event.envelopeID(); });
    return events;
}

std::vector<QuotaRefreshEvent>
QuotaRefreshEventDetector::providerRecoveryEvents(const std::vector<QuotaRefreshEvent>& events) {
    std::vector<QuotaRefreshEvent> recoveries;
    // Groups arrive in order of first appearance, and that order holds until the final sort.
    for (const auto& group : quota_refresh_event_detector::recoveryGroups(events)) {
        if (auto recovery = quota_refresh_event_detector::providerRecoveryEvent(group))
            recoveries.push_back(std::move(*recovery));
    }
    // Recoveries with equal eventAt go by providerID, and equal providers keep group order.
    quota_refresh_event_detector::sortByEventAtThen(recoveries,
                                                    [](const QuotaRefreshEvent& event) { return event.providerID; });
    return recoveries;
}

std::int64_t QuotaRefreshEventDetector::windowMinutes(const std::optional<std::string>& label) {
    // An absent label returns the largest value and an unreadable one the value just below, so
    // both sort after every real length.
    constexpr std::int64_t absent = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t unreadable = absent - 1;
    if (!label) return absent;
    // Example: " 5H " becomes "5h" and gives 300; "2w" gives 20160 and "-3d" gives -4320. "h",
    // "1.5h" and "5s" are unreadable.
    const std::string text = platform::lowercased(platform::trimmed(*label));
    if (text.empty()) return unreadable;
    std::int64_t unit = 0;
    // The unit is the last byte. Any other suffix, including the last byte of a non-ASCII
    // character, is unreadable.
    switch (text.back()) {
    case 'w': unit = 10080; break;
    case 'd': unit = 1440; break;
    case 'h': unit = 60; break;
    case 'm': unit = 1; break;
    default: return unreadable;
    }
    const std::string_view number(text.data(), text.size() - 1);
    std::string_view digits = number;
    // One leading sign is allowed, and the rest must be at least one ASCII digit.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return unreadable;
    }
    // from_chars takes a "-" but not a "+".
    const std::string_view signedDigits = number.front() == '+' ? digits : number;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // A number too large for int64 makes from_chars fail, and the label is then unreadable.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return unreadable;
    return saturatingMultiply(value, unit);
}

} // namespace brinkvault
