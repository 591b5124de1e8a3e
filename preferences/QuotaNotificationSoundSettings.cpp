/*
 * Chooses the sound for each notification event and keeps the user's overrides per group, per
 * event and per bridge source. Display names for groups and events come from switches over the
 * enums, localized through QuotaExperience; bridge-source names come from a fixed table plus
 * "unknown". The constructor and setters trim names and drop blank ones, while decode assigns
 * stored values as they are. resolvedSoundName checks the maps from most to least specific before
 * falling back to default names, and hashValue mixes every field.
 */
#include "preferences/QuotaNotificationSoundSettings.h"

#include <array>
#include <utility>

#include "core/QuotaExperience.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

// resolvedSoundName returns this name whenever masterEnabled is false.
constexpr std::string_view silentSoundName = "silent";
// This is the fallback for an empty default name. For bridge events it is also the value, compared
// without regard to case, that is swapped for bridgeBuiltInDefaultSoundName.
constexpr std::string_view defaultSoundNameText = "default";

struct BridgeSource {
    std::string_view identifier;
    std::string_view displayName;
};

// Identifiers are lowercase to match bridgeSourceKey. supportedBridgeSources lists them in this
// order and then adds "unknown".
constexpr std::array<BridgeSource, 9> namedBridgeSources{{
    {"claude", "Claude Code"},
    {"codex", "Codex"},
    {"gemini", "Gemini CLI"},
    {"cursor", "Cursor Agent"},
    {"opencode", "OpenCode"},
    {"droid", "Droid"},
    {"copilot", "GitHub Copilot"},
    {"qoder", "Qoder"},
    {"ampcode", "Amp Code"},
}};

std::string trimmedOrDefault(std::string_view name) {
    std::string result = platform::trimmed(name);
    if (result.empty()) result = defaultSoundNameText;
    return result;
}

// Trims both sides and drops entries whose key or value ends up empty. When two keys trim to the
// same text, emplace keeps the first in map order, so " quota" wins over "quota".
std::map<std::string, std::string> normalizedEntries(const std::map<std::string, std::string>& entries) {
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : entries) {
        std::string trimmedKey = platform::trimmed(key);
        std::string trimmedValue = platform::trimmed(value);
        if (trimmedKey.empty() || trimmedValue.empty()) continue;
        result.emplace(std::move(trimmedKey), std::move(trimmedValue));
    }
    return result;
}

void storeOrRemove(std::map<std::string, std::string>& entries, std::string key,
                   std::optional<std::string_view> name) {
    // An absent or blank name erases the entry, so resolution falls back to the next level.
    std::string trimmedName = name ? platform::trimmed(*name) : std::string();
    if (trimmedName.empty()) {
        entries.erase(key);
    } else {
        entries[std::move(key)] = std::move(trimmedName);
    }
}

std::optional<std::string> entry(const std::map<std::string, std::string>& entries, std::string_view key) {
    const auto found = entries.find(std::string(key));
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

// " Codex " and "codex" share one entry.
std::string bridgeSourceKey(std::string_view source) { return platform::lowercased(platform::trimmed(source)); }

bool isChinese(QuotaLanguagePreference language) {
    // The check uses the "zh" prefix of the language code, so every code with that prefix takes
    // the Chinese text.
    return QuotaExperience::languageCode(language).starts_with("zh");
}

} // namespace

QuotaNotificationSoundGroup group(QuotaNotificationSoundEvent event) {
    switch (event) {
    case QuotaNotificationSoundEvent::quotaThreshold:
    case QuotaNotificationSoundEvent::quotaImminentReset:
    case QuotaNotificationSoundEvent::quotaResetComplete:
        return QuotaNotificationSoundGroup::quota;
    case QuotaNotificationSoundEvent::billingRenewalReminder:
        return QuotaNotificationSoundGroup::billing;
    case QuotaNotificationSoundEvent::bridgeApproval:
    case QuotaNotificationSoundEvent::bridgeCompletion:
    case QuotaNotificationSoundEvent::bridgeFailure:
    case QuotaNotificationSoundEvent::bridgeProbe:
        return QuotaNotificationSoundGroup::bridge;
    case QuotaNotificationSoundEvent::systemFullSyncRequired:
        return QuotaNotificationSoundGroup::system;
    }
    // This is reached only for a value not named in the switch, such as one cast from an
    // out-of-range integer.
    return QuotaNotificationSoundGroup::system;
}

std::string displayName(QuotaNotificationSoundGroup group, QuotaLanguagePreference language) {
    switch (group) {
    case QuotaNotificationSoundGroup::quota: return QuotaExperience::localized("Quota", "额度", language);
    case QuotaNotificationSoundGroup::billing: return QuotaExperience::localized("Billing", "账单", language);
    // The bridge group is labelled "Bridge" in every language.
    case QuotaNotificationSoundGroup::bridge: return "Bridge";
    case QuotaNotificationSoundGroup::system: return QuotaExperience::localized("System", "系统", language);
    }
    return {};
}

std::string displayName(QuotaNotificationSoundEvent event, QuotaLanguagePreference language) {
    const auto pick = [language](std::string_view english, std::string_view chinese) {
        return QuotaExperience::localized(english, chinese, language);
    };
    switch (event) {
    case QuotaNotificationSoundEvent::quotaThreshold: return pick("Threshold Alert", "阈值告警");
    case QuotaNotificationSoundEvent::quotaImminentReset: return pick("Refresh Soon", "即将刷新");
    case QuotaNotificationSoundEvent::quotaResetComplete: return pick("Cycle Started", "新周期开始");
    case QuotaNotificationSoundEvent::billingRenewalReminder: return pick("Renewal Reminder", "续费提醒");
    case QuotaNotificationSoundEvent::bridgeApproval: return pick("Approval Request", "审批请求");
    case QuotaNotificationSoundEvent::bridgeCompletion: return pick("Task Completed", "任务完成");
    case QuotaNotificationSoundEvent::bridgeFailure: return pick("Task Failed", "任务失败");
    case QuotaNotificationSoundEvent::bridgeProbe: return pick("Probe Event", "Probe 事件");
    case QuotaNotificationSoundEvent::systemFullSyncRequired: return pick("Full Sync Required", "需要完整同步");
    }
    return {};
}

QuotaNotificationSoundSettings::QuotaNotificationSoundSettings(
    bool masterEnabled, std::string defaultSoundName, const std::map<std::string, std::string>& groupSoundNames,
    const std::map<std::string, std::string>& eventSoundNames,
    const std::map<std::string, std::string>& bridgeSourceSoundNames)
    : masterEnabled(masterEnabled),
      defaultSoundName(trimmedOrDefault(defaultSoundName)),
      groupSoundNames(normalizedEntries(groupSoundNames)),
      eventSoundNames(normalizedEntries(eventSoundNames)),
      bridgeSourceSoundNames(normalizedEntries(bridgeSourceSoundNames)) {}

const QuotaNotificationSoundSettings& QuotaNotificationSoundSettings::defaultValue() {
    static const QuotaNotificationSoundSettings settings(true, "default", {}, {}, {});
    return settings;
}

QuotaNotificationSoundSettings QuotaNotificationSoundSettings::legacyDefault(
    const QuotaResetNotificationSettings& settings) {
    // Only the master switch and the trimmed sound name carry over from the reset settings. The
    // three maps stay as the default constructor leaves them.
    QuotaNotificationSoundSettings result;
    result.masterEnabled = settings.playSound;
    result.defaultSoundName = trimmedOrDefault(settings.soundName);
    return result;
}

const std::vector<std::string>& QuotaNotificationSoundSettings::supportedBridgeSources() {
    static const std::vector<std::string> sources = [] {
        std::vector<std::string> identifiers;
        for (const auto& source : namedBridgeSources) identifiers.emplace_back(source.identifier);
        identifiers.emplace_back("unknown");
        return identifiers;
    }();
    return sources;
}

std::string QuotaNotificationSoundSettings::bridgeSourceDisplayName(std::string_view source,
                                                                    QuotaLanguagePreference language) {
    // This lowercases without trimming, unlike bridgeSourceKey, so " codex" gets the unknown
    // label.
    const std::string key = platform::lowercased(source);
    for (const auto& named : namedBridgeSources) {
        if (named.identifier == key) return std::string(named.displayName);
    }
    return isChinese(language) ? "未知来源" : "Unknown Source";
}

std::string QuotaNotificationSoundSettings::resolvedSoundName(QuotaNotificationSoundEvent event,
                                                              std::optional<std::string_view> bridgeSourceRawValue,
                                                              std::string_view legacyFallback) const {
    // The order is: off gives "silent"; then, for bridge events only, the source entry; then the
    // event entry, the group entry, the default name, the legacy fallback, and finally "default".
    if (!masterEnabled) return std::string(silentSoundName);
    const QuotaNotificationSoundGroup eventGroup = group(event);
    const bool isBridgeEvent = eventGroup == QuotaNotificationSoundGroup::bridge;
    // Non-bridge events ignore a source even when one is passed.
    if (isBridgeEvent && bridgeSourceRawValue) {
        const std::string key = bridgeSourceKey(*bridgeSourceRawValue);
        if (!key.empty()) {
            if (auto name = entry(bridgeSourceSoundNames, key)) return *name;
        }
    }
    // The event and group maps are keyed by toString of the enum, the same text the setters store
    // under.
    if (auto name = entry(eventSoundNames, toString(event))) return *name;
    if (auto name = entry(groupSoundNames, toString(eventGroup))) return *name;

    // The name is trimmed again because decode can leave defaultSoundName untrimmed or blank.
    std::string base = platform::trimmed(defaultSoundName);
    if (base.empty()) base = platform::trimmed(legacyFallback);
    if (base.empty()) base = defaultSoundNameText;
    // Bridge events have a built-in sound of their own in place of the system default.
    if (isBridgeEvent && platform::lowercased(base) == defaultSoundNameText) {
        // Example: if both the default name and the fallback are blank, a bridge failure gets
        // bridgeBuiltInDefaultSoundName. A quota event with "Default" stored gets "Default" back.
        return std::string(bridgeBuiltInDefaultSoundName);
    }
    return base;
}

std::optional<std::string> QuotaNotificationSoundSettings::explicitSoundName(QuotaNotificationSoundGroup group) const {
    return entry(groupSoundNames, toString(group));
}

std::optional<std::string> QuotaNotificationSoundSettings::explicitSoundName(QuotaNotificationSoundEvent event) const {
    return entry(eventSoundNames, toString(event));
}

std::optional<std::string> QuotaNotificationSoundSettings::explicitBridgeSourceSoundName(
    std::optional<std::string_view> source) const {
    // Same key rule as resolution: an absent, blank or whitespace-only source gives nullopt
    // without a lookup.
    if (!source) return std::nullopt;
    const std::string key = bridgeSourceKey(*source);
    if (key.empty()) return std::nullopt;
    return entry(bridgeSourceSoundNames, key);
}

void QuotaNotificationSoundSettings::setDefaultSoundName(std::string_view name) {
    defaultSoundName = trimmedOrDefault(name);
}

void QuotaNotificationSoundSettings::setGroupSoundName(std::optional<std::string_view> name,
                                                       QuotaNotificationSoundGroup group) {
    storeOrRemove(groupSoundNames, std::string(toString(group)), name);
}

void QuotaNotificationSoundSettings::setEventSoundName(std::optional<std::string_view> name,
                                                       QuotaNotificationSoundEvent event) {
    storeOrRemove(eventSoundNames, std::string(toString(event)), name);
}

void QuotaNotificationSoundSettings::setBridgeSourceSoundName(std::optional<std::string_view> name,
                                                              std::string_view source) {
    std::string key = bridgeSourceKey(source);
    // A blank source is ignored, so nothing is stored or removed.
    if (key.empty()) return;
    storeOrRemove(bridgeSourceSoundNames, std::move(key), name);
}

void QuotaNotificationSoundSettings::encode(platform::JSONEncodingContainer& container) const {
    container.encode("masterEnabled", masterEnabled);
    container.encode("defaultSoundName", defaultSoundName);
    container.encode("groupSoundNames", groupSoundNames);
    container.encode("eventSoundNames", eventSoundNames);
    container.encode("bridgeSourceSoundNames", bridgeSourceSoundNames);
}

QuotaNotificationSoundSettings QuotaNotificationSoundSettings::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotificationSoundSettings settings;
    settings.masterEnabled = container.decode<bool>("masterEnabled");
    // No trimming, no empty-name fallback and no dropping of blank entries happen here.
    settings.defaultSoundName = container.decode<std::string>("defaultSoundName");
    settings.groupSoundNames = container.decode<std::map<std::string, std::string>>("groupSoundNames");
    settings.eventSoundNames = container.decode<std::map<std::string, std::string>>("eventSoundNames");
    settings.bridgeSourceSoundNames = container.decode<std::map<std::string, std::string>>("bridgeSourceSoundNames");
    return settings;
}

std::size_t hashValue(const QuotaNotificationSoundSettings& settings) {
    // The seed starts with masterEnabled and then takes the default name, followed by each map's
    // size and its pairs. Feeding the sizes means that moving one entry from the group map to the
    // event map still changes the hash.
    std::size_t seed = std::hash<bool>{}(settings.masterEnabled);
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::string>{}(settings.defaultSoundName));
    // Maps iterate in key order, so equal maps hash alike however they were filled.
    for (const auto* names : {&settings.groupSoundNames, &settings.eventSoundNames, &settings.bridgeSourceSoundNames}) {
        combine(names->size());
        for (const auto& [key, value] : *names) {
            combine(std::hash<std::string>{}(key));
            combine(std::hash<std::string>{}(value));
        }
    }
    return seed;
}

} // namespace brinkvault
