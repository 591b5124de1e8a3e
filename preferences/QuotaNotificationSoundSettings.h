#pragma once
// The sound of every kind of local notification (document field
// "notificationSoundSettings"), chosen per bridge source, per event, per event group
// and by default, from the most to the least specific. A plain value.
//
// Construction and the setters trim and drop blank entries; decoding and assigning a
// field directly take the values as they are.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CaseIterable.h"
#include "core/QuotaLanguagePreference.h"
#include "platform/JSON.h"
#include "preferences/QuotaResetNotificationSettings.h"

namespace brinkvault {

enum class QuotaNotificationSoundGroup { quota, billing, bridge, system };

template <>
struct CaseTable<QuotaNotificationSoundGroup> {
    static constexpr std::array<std::pair<QuotaNotificationSoundGroup, std::string_view>, 4> cases{{
        {QuotaNotificationSoundGroup::quota, "quota"},
        {QuotaNotificationSoundGroup::billing, "billing"},
        {QuotaNotificationSoundGroup::bridge, "bridge"},
        {QuotaNotificationSoundGroup::system, "system"},
    }};
};

inline std::string_view toString(QuotaNotificationSoundGroup value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaNotificationSoundGroup& value) { return caseFromName(text, value); }

std::string displayName(QuotaNotificationSoundGroup group, QuotaLanguagePreference language);

enum class QuotaNotificationSoundEvent {
    quotaThreshold,
    quotaImminentReset,
    quotaResetComplete,
    billingRenewalReminder,
    bridgeApproval,
    bridgeCompletion,
    bridgeFailure,
    bridgeProbe,
    systemFullSyncRequired,
};

template <>
struct CaseTable<QuotaNotificationSoundEvent> {
    static constexpr std::array<std::pair<QuotaNotificationSoundEvent, std::string_view>, 9> cases{{
        {QuotaNotificationSoundEvent::quotaThreshold, "quotaThreshold"},
        {QuotaNotificationSoundEvent::quotaImminentReset, "quotaImminentReset"},
        {QuotaNotificationSoundEvent::quotaResetComplete, "quotaResetComplete"},
        {QuotaNotificationSoundEvent::billingRenewalReminder, "billingRenewalReminder"},
        {QuotaNotificationSoundEvent::bridgeApproval, "bridgeApproval"},
        {QuotaNotificationSoundEvent::bridgeCompletion, "bridgeCompletion"},
        {QuotaNotificationSoundEvent::bridgeFailure, "bridgeFailure"},
        {QuotaNotificationSoundEvent::bridgeProbe, "bridgeProbe"},
        {QuotaNotificationSoundEvent::systemFullSyncRequired, "systemFullSyncRequired"},
    }};
};

inline std::string_view toString(QuotaNotificationSoundEvent value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaNotificationSoundEvent& value) { return caseFromName(text, value); }

// The event's group; the four events of `bridge` are the bridge events.
QuotaNotificationSoundGroup group(QuotaNotificationSoundEvent event);
std::string displayName(QuotaNotificationSoundEvent event, QuotaLanguagePreference language);

struct QuotaNotificationSoundSettings {
    // The name that takes the place of "default" on bridge events.
    static constexpr std::string_view bridgeBuiltInDefaultSoundName = "bu";

    bool masterEnabled = true; // false makes every notification silent
    std::string defaultSoundName = "default";
    std::map<std::string, std::string> groupSoundNames;        // by a group's stored text
    std::map<std::string, std::string> eventSoundNames;        // by an event's stored text
    std::map<std::string, std::string> bridgeSourceSoundNames; // by a lower-case bridge-source identifier

    // Trims the default name ("default" when blank) and keeps only map entries whose
    // trimmed key and value are both non-empty, trimmed. Keys keep their case.
    QuotaNotificationSoundSettings(bool masterEnabled, std::string defaultSoundName,
                                   const std::map<std::string, std::string>& groupSoundNames,
                                   const std::map<std::string, std::string>& eventSoundNames,
                                   const std::map<std::string, std::string>& bridgeSourceSoundNames);

    static const QuotaNotificationSoundSettings& defaultValue();

    // The sound group that stands in for the older single switch and name.
    static QuotaNotificationSoundSettings legacyDefault(const QuotaResetNotificationSettings& settings);

    // The bridge-source identifiers known to the settings, in display order.
    static const std::vector<std::string>& supportedBridgeSources();
    // Looked up lower-cased but untrimmed; anything unknown is "Unknown Source" / "未知来源".
    static std::string bridgeSourceDisplayName(std::string_view source, QuotaLanguagePreference language);

    // "silent" when switched off; else the bridge-source entry (bridge events only),
    // the event entry, the group entry, each as stored; else the default name, the
    // fallback or "default", with "default" turned into "bu" on bridge events.
    std::string resolvedSoundName(QuotaNotificationSoundEvent event,
                                  std::optional<std::string_view> bridgeSourceRawValue,
                                  std::string_view legacyFallback) const;

    std::optional<std::string> explicitSoundName(QuotaNotificationSoundGroup group) const;
    std::optional<std::string> explicitSoundName(QuotaNotificationSoundEvent event) const;
    std::optional<std::string> explicitBridgeSourceSoundName(std::optional<std::string_view> source) const;

    void setDefaultSoundName(std::string_view name);
    // A present, non-blank name is stored trimmed; an absent or blank one removes the entry.
    void setGroupSoundName(std::optional<std::string_view> name, QuotaNotificationSoundGroup group);
    void setEventSoundName(std::optional<std::string_view> name, QuotaNotificationSoundEvent event);
    // Keyed by the source trimmed and lower-cased; a blank source changes nothing.
    void setBridgeSourceSoundName(std::optional<std::string_view> name, std::string_view source);

    bool operator==(const QuotaNotificationSoundSettings&) const = default;

    // All five keys are required and always written; values are taken as stored.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotificationSoundSettings decode(const platform::JSONDecodingContainer& container);

private:
    QuotaNotificationSoundSettings() = default;
};

std::size_t hashValue(const QuotaNotificationSoundSettings& settings);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaNotificationSoundSettings> {
    std::size_t operator()(const brinkvault::QuotaNotificationSoundSettings& settings) const noexcept {
        return brinkvault::hashValue(settings);
    }
};
