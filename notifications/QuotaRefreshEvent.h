#pragma once
// One quota refresh noticed between two successive snapshots of one source: a
// window that reset before its announced time, or several windows of one
// provider that recovered together. A plain value; its envelopeID is the
// event's stable identity, and its envelope (QuotaRefreshEventEnvelope.cpp) is
// what stores and transports carry.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CaseIterable.h"
#include "core/QuotaLanguagePreference.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/TimeZone.h"

namespace brinkvault {

enum class QuotaRefreshEventKind { earlyRenew, providerRecovery };
enum class QuotaRefreshEventScope { window, provider };
// Declaration order is the order of strength: warn < high < critical.
enum class QuotaRefreshEventSeverity { warn, high, critical };

template <>
struct CaseTable<QuotaRefreshEventKind> {
    static constexpr std::array<std::pair<QuotaRefreshEventKind, std::string_view>, 2> cases{{
        {QuotaRefreshEventKind::earlyRenew, "earlyRenew"},
        {QuotaRefreshEventKind::providerRecovery, "providerRecovery"},
    }};
};
template <>
struct CaseTable<QuotaRefreshEventScope> {
    static constexpr std::array<std::pair<QuotaRefreshEventScope, std::string_view>, 2> cases{{
        {QuotaRefreshEventScope::window, "window"},
        {QuotaRefreshEventScope::provider, "provider"},
    }};
};
template <>
struct CaseTable<QuotaRefreshEventSeverity> {
    static constexpr std::array<std::pair<QuotaRefreshEventSeverity, std::string_view>, 3> cases{{
        {QuotaRefreshEventSeverity::warn, "warn"},
        {QuotaRefreshEventSeverity::high, "high"},
        {QuotaRefreshEventSeverity::critical, "critical"},
    }};
};

inline std::string_view toString(QuotaRefreshEventKind value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaRefreshEventKind& value) { return caseFromName(text, value); }
inline std::string_view toString(QuotaRefreshEventScope value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaRefreshEventScope& value) { return caseFromName(text, value); }
inline std::string_view toString(QuotaRefreshEventSeverity value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaRefreshEventSeverity& value) { return caseFromName(text, value); }

struct QuotaRefreshEvent {
    QuotaRefreshEventKind kind = QuotaRefreshEventKind::earlyRenew;
    QuotaRefreshEventScope scope = QuotaRefreshEventScope::window;
    std::string sourceID;
    std::optional<std::string> sourceName;
    std::string providerID; // as stored in the snapshot
    std::string providerDisplayName;
    std::optional<std::string> windowID;
    std::optional<std::string> windowLabel;
    std::vector<std::string> recoveredWindowIDs;
    std::vector<std::string> recoveredWindowLabels; // in the builder's display order
    platform::Date previousSnapshotAt;
    platform::Date currentSnapshotAt;
    platform::Date eventAt;
    std::optional<platform::Date> previousResetAt;
    std::optional<platform::Date> newResetAt;
    double fromUsedPercent = 0;
    double toUsedPercent = 0;
    double earlyBySeconds = 0;
    QuotaRefreshEventSeverity severity = QuotaRefreshEventSeverity::warn;
    std::vector<std::string> tags;
    std::optional<std::string> preferredNextResetWindowID;
    std::optional<std::string> preferredNextResetWindowLabel;
    std::optional<platform::Date> preferredNextResetAt;

    // Stores every value as given, except that recoveredWindowIDs is sorted
    // (repeats stay) and tags are made unique and sorted, both in text order.
    QuotaRefreshEvent(QuotaRefreshEventKind kind, QuotaRefreshEventScope scope, std::string sourceID,
                      std::optional<std::string> sourceName, std::string providerID, std::string providerDisplayName,
                      std::optional<std::string> windowID, std::optional<std::string> windowLabel,
                      std::vector<std::string> recoveredWindowIDs, std::vector<std::string> recoveredWindowLabels,
                      platform::Date previousSnapshotAt, platform::Date currentSnapshotAt, platform::Date eventAt,
                      std::optional<platform::Date> previousResetAt, std::optional<platform::Date> newResetAt,
                      double fromUsedPercent, double toUsedPercent, double earlyBySeconds,
                      QuotaRefreshEventSeverity severity, std::vector<std::string> tags,
                      std::optional<std::string> preferredNextResetWindowID,
                      std::optional<std::string> preferredNextResetWindowLabel,
                      std::optional<platform::Date> preferredNextResetAt);

    // "quota.refresh.<kind>.<source>.<provider>.<window or windows>.<date>": the
    // form of the last two components follows `scope`, the third names `kind`
    // unchanged.
    std::string envelopeID() const;
    std::string id() const { return envelopeID(); }

    // All 23 fields in order; texts by canonical equivalence, floats numerically.
    bool operator==(const QuotaRefreshEvent& other) const;

    // Required fields always, optional ones only when present; decoding keeps the
    // lists exactly as stored (no sorting, no de-duplication).
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaRefreshEvent decode(const platform::JSONDecodingContainer& container);

    // The bilingual notification of this event; a pure function of the event and
    // the arguments (no clock, no store). `sourceLine` is copied unchanged.
    QuotaNotifyEnvelope makeNotificationEnvelope(QuotaLanguagePreference language, const platform::TimeZone& timeZone,
                                                 std::optional<std::string> sourceLine) const;
    std::string providerRecoveryBody(QuotaLanguagePreference language, const platform::TimeZone& timeZone) const;

private:
    struct Undecoded {};
    explicit QuotaRefreshEvent(Undecoded) {}
};

// "earlyRenew" → "early_renew": an upper-case scalar (Lu, Lt) becomes "_"
// (unless first) and its lower-case form; anything else is kept.
std::string snakeCased(std::string_view text);

std::size_t hashValue(const QuotaRefreshEvent& event);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaRefreshEvent> {
    std::size_t operator()(const brinkvault::QuotaRefreshEvent& event) const noexcept {
        return brinkvault::hashValue(event);
    }
};
