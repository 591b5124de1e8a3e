/*
 * Specifies how notification sound settings pick a sound name for an event, how construction and
 * setters normalise the stored maps, and how the type is coded, compared and hashed. A value holds
 * a master switch, a default sound name and three string maps keyed by group text, event text and
 * bridge source. resolvedSoundName tries the most specific entry first and falls back step by step
 * to the caller's fallback. Bridge events can end with "bu" where other events end with "default".
 * Construction and setters trim values and drop blank entries, while JSON decoding stores
 * everything untouched. Display names for events, groups and bridge sources are checked in both
 * languages and under a system locale.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/Locale.h"
#include "preferences/QuotaNotificationSoundSettings.h"

namespace quota_notification_sound_settings_tests {

using namespace brinkvault;
using platform::DecodingError;
using Event = QuotaNotificationSoundEvent;
using Group = QuotaNotificationSoundGroup;
using Names = std::map<std::string, std::string>;

// Short names for the two explicit language preferences used throughout.
constexpr auto english = QuotaLanguagePreference::english;
constexpr auto chinese = QuotaLanguagePreference::chineseSimplified;

// Wrapper over the platform decoder; failures throw DecodingError for the EXPECT_THROW checks.
QuotaNotificationSoundSettings decodeSettings(std::string_view json) {
    return platform::JSONDecoder().decode<QuotaNotificationSoundSettings>(json);
}

// Bridge events are the ones group() puts in the bridge group; the table further down lists
// approval, completion, failure and probe.
bool isBridge(Event event) { return group(event) == Group::bridge; }

// Defaults are enabled, use the default name "default" and have empty maps. The non-blank default
// name is reached before the fallback, so each fallback is ignored: bridge events give "bu" and
// all others "default".
TEST(QuotaNotificationSoundSettingsTests, DefaultResolvesToDefaultOrTheBridgeSound) {
    const auto& settings = QuotaNotificationSoundSettings::defaultValue();
    for (const auto event : allCases<Event>()) {
        for (const char* fallback : {"", "Glass", "default"}) {
            EXPECT_EQ(settings.resolvedSoundName(event, "claude", fallback), isBridge(event) ? "bu" : "default")
                << toString(event) << " / " << fallback;
        }
    }
}

TEST(QuotaNotificationSoundSettingsTests, MasterSwitchSilencesEverything) {
    // With the master switch off, every event resolves to "silent", whatever the maps or the
    // fallback hold.
    auto settings = QuotaNotificationSoundSettings(false, "Ping", {{"quota", "Glass"}}, {{"bridgeProbe", "Pop"}},
                                                   {{"claude", "Hero"}});
    for (const auto event : allCases<Event>()) {
        EXPECT_EQ(settings.resolvedSoundName(event, "claude", "Basso"), "silent") << toString(event);
    }
}

// The resolution order: bridge source (bridge events only), event, group, default
// name, fallback, "default" — with "default" becoming "bu" only in the last steps.
TEST(QuotaNotificationSoundSettingsTests, ResolutionOrder) {
    // Map keys are the enum text forms, for example "quota" and "quotaThreshold".
    const Names groups{{"quota", "GroupQuota"}, {"bridge", "GroupBridge"}};
    const Names events{{"quotaThreshold", "EventThreshold"}, {"bridgeCompletion", "default"}};
    const Names sources{{"claude", "SourceClaude"}};
    struct Case {
        const char* what;
        std::string defaultName;
        Event event;
        std::optional<std::string> source;
        std::string fallback;
        std::string expected;
    };
    // Traces: the padded, capitalised source is trimmed and lowercased before lookup, so it
    // matches the lowercase key. A source with no entry falls through to the event entry, whose
    // "default" is returned as stored, not turned into "bu". The renewal reminder has no event or
    // billing-group entry, so "Ping" wins over "Basso".
    const Case cases[] = {
        {"source wins on bridge events", "Ping", Event::bridgeCompletion, " Claude ", "", "SourceClaude"},
        {"source ignored elsewhere", "Ping", Event::quotaThreshold, "claude", "", "EventThreshold"},
        {"event entry as stored, no bu", "Ping", Event::bridgeCompletion, "codex", "", "default"},
        {"event over group", "Ping", Event::quotaThreshold, std::nullopt, "", "EventThreshold"},
        {"group when no event entry", "Ping", Event::quotaImminentReset, std::nullopt, "", "GroupQuota"},
        {"bridge group", "Ping", Event::bridgeApproval, "codex", "", "GroupBridge"},
        {"blank source skips the source step", "Ping", Event::bridgeApproval, "  ", "", "GroupBridge"},
        {"default name", "Ping", Event::billingRenewalReminder, std::nullopt, "Basso", "Ping"},
        {"system event", "Ping", Event::systemFullSyncRequired, std::nullopt, "", "Ping"},
    };
    for (const auto& testCase : cases) {
        QuotaNotificationSoundSettings settings(true, testCase.defaultName, groups, events, sources);
        // Converts to an optional view of the case's own string, which outlives the call.
        std::optional<std::string_view> source;
        if (testCase.source) source = *testCase.source;
        EXPECT_EQ(settings.resolvedSoundName(testCase.event, source, testCase.fallback), testCase.expected)
            << testCase.what;
    }
}

TEST(QuotaNotificationSoundSettingsTests, BlankDefaultNameFallsBack) {
    // Assigned directly, so the blank name survives (construction would replace it).
    auto settings = QuotaNotificationSoundSettings::defaultValue();
    // A blank default name is skipped at resolution time, so the trimmed fallback is used, and a
    // blank fallback ends in "default".
    settings.defaultSoundName = "  ";
    struct Case {
        Event event;
        std::string fallback;
        std::string expected;
    };
    // For bridge events, a fallback that trims to "default" in any case becomes "bu", and so does
    // an empty one; a real name such as "Glass" is kept. Non-bridge events keep "DEFAULT" as
    // written.
    const Case cases[] = {
        {Event::quotaThreshold, " Glass\n", "Glass"},
        {Event::quotaThreshold, "  ", "default"},
        {Event::quotaThreshold, "DEFAULT", "DEFAULT"}, // non-bridge events keep the base as written
        {Event::bridgeFailure, " DeFault ", "bu"},
        {Event::bridgeFailure, "", "bu"},
        {Event::bridgeFailure, "Glass", "Glass"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(settings.resolvedSoundName(testCase.event, std::nullopt, testCase.fallback), testCase.expected)
            << testCase.fallback;
    }
    // Also set directly without normalising. Resolution trims it to "Default": bridge events
    // compare it case-insensitively and give "bu", others return it as is.
    settings.defaultSoundName = " Default ";
    EXPECT_EQ(settings.resolvedSoundName(Event::bridgeProbe, std::nullopt, "Glass"), "bu");
    EXPECT_EQ(settings.resolvedSoundName(Event::quotaThreshold, std::nullopt, "Glass"), "Default");
}

// The blank default becomes "default". Keys and values are trimmed and any entry whose key or
// value is blank is dropped, so only the quota entry remains. Bridge source keys are trimmed but
// keep their case.
TEST(QuotaNotificationSoundSettingsTests, ConstructionNormalises) {
    const QuotaNotificationSoundSettings settings(true, "  ", {{" quota ", " Glass "}, {"billing", " "}, {"", "Pop"}},
                                                  {{" ", "x"}}, {{" Claude ", "Hero"}});
    EXPECT_EQ(settings.defaultSoundName, "default");
    EXPECT_EQ(settings.groupSoundNames, (Names{{"quota", "Glass"}}));
    EXPECT_TRUE(settings.eventSoundNames.empty());
    EXPECT_EQ(settings.bridgeSourceSoundNames, (Names{{"Claude", "Hero"}})); // case kept, so never matched
    EXPECT_EQ(settings.explicitBridgeSourceSoundName("claude"), std::nullopt);
    // Trimming removes newlines as well as spaces.
    EXPECT_EQ(QuotaNotificationSoundSettings(true, " Ping\n", {}, {}, {}).defaultSoundName, "Ping");
}

// Setters take the sound name first. They trim it, and a blank default resets to "default". A
// blank or missing name removes the entry. Bridge source keys are trimmed and lowercased, and a
// blank source is ignored.
TEST(QuotaNotificationSoundSettingsTests, Setters) {
    auto settings = QuotaNotificationSoundSettings::defaultValue();
    settings.setDefaultSoundName(" Ping ");
    EXPECT_EQ(settings.defaultSoundName, "Ping");
    settings.setDefaultSoundName("\t");
    EXPECT_EQ(settings.defaultSoundName, "default");

    settings.setGroupSoundName(" Glass ", Group::billing);
    EXPECT_EQ(settings.explicitSoundName(Group::billing), "Glass");
    settings.setGroupSoundName("  ", Group::billing);
    EXPECT_EQ(settings.explicitSoundName(Group::billing), std::nullopt);

    settings.setEventSoundName("Pop", Event::quotaResetComplete);
    EXPECT_EQ(settings.eventSoundNames, (Names{{"quotaResetComplete", "Pop"}}));
    settings.setEventSoundName(std::nullopt, Event::quotaResetComplete);
    EXPECT_TRUE(settings.eventSoundNames.empty());

    settings.setBridgeSourceSoundName("Hero", " Codex ");
    EXPECT_EQ(settings.bridgeSourceSoundNames, (Names{{"codex", "Hero"}}));
    EXPECT_EQ(settings.explicitBridgeSourceSoundName(" CODEX"), "Hero");
    settings.setBridgeSourceSoundName("Hero", "  "); // a blank source changes nothing
    EXPECT_EQ(settings.bridgeSourceSoundNames, (Names{{"codex", "Hero"}}));
    settings.setBridgeSourceSoundName(" ", "Codex");
    EXPECT_TRUE(settings.bridgeSourceSoundNames.empty());
    EXPECT_EQ(settings.explicitBridgeSourceSoundName(std::nullopt), std::nullopt);
    EXPECT_EQ(settings.explicitBridgeSourceSoundName(""), std::nullopt);
}

// legacyDefault copies playSound into masterEnabled and the trimmed sound name into the default
// name, and leaves all three maps empty. A blank name becomes "default", so with playSound on the
// result equals defaultValue.
TEST(QuotaNotificationSoundSettingsTests, LegacyDefaultFromResetSettings) {
    QuotaResetNotificationSettings reset;
    reset.playSound = false;
    reset.soundName = " Glass ";
    const auto legacy = QuotaNotificationSoundSettings::legacyDefault(reset);
    EXPECT_FALSE(legacy.masterEnabled);
    EXPECT_EQ(legacy.defaultSoundName, "Glass");
    EXPECT_TRUE(legacy.groupSoundNames.empty() && legacy.eventSoundNames.empty() &&
                legacy.bridgeSourceSoundNames.empty());
    reset.playSound = true;
    reset.soundName = " ";
    EXPECT_EQ(QuotaNotificationSoundSettings::legacyDefault(reset), QuotaNotificationSoundSettings::defaultValue());
}

// All five keys are required, and decoding keeps whitespace in names and keys. Encoding writes the
// keys in a fixed order, so it reproduces the input byte for byte. Null, an array in place of a
// map and a non-string map value all throw.
TEST(QuotaNotificationSoundSettingsTests, CodingRequiresAllFiveKeysAndKeepsValues) {
    const std::string json = R"({"masterEnabled":true,"defaultSoundName":"  ","groupSoundNames":{" quota ":" Glass "},)"
                             R"("eventSoundNames":{},"bridgeSourceSoundNames":{"nobody":"x"}})";
    const auto settings = decodeSettings(json);
    EXPECT_EQ(settings.defaultSoundName, "  "); // not normalised
    EXPECT_EQ(settings.groupSoundNames, (Names{{" quota ", " Glass "}}));
    EXPECT_EQ(platform::JSONEncoder().encodeToString(settings), json);
    EXPECT_EQ(platform::JSONEncoder().encodeToString(QuotaNotificationSoundSettings::defaultValue()),
              R"({"masterEnabled":true,"defaultSoundName":"default","groupSoundNames":{},"eventSoundNames":{},)"
              R"("bridgeSourceSoundNames":{}})");

    const char* failures[] = {
        R"({"masterEnabled":true,"defaultSoundName":"d","groupSoundNames":{},"eventSoundNames":{}})",
        R"({"defaultSoundName":"d","groupSoundNames":{},"eventSoundNames":{},"bridgeSourceSoundNames":{}})",
        R"({"masterEnabled":true,"defaultSoundName":null,"groupSoundNames":{},"eventSoundNames":{},"bridgeSourceSoundNames":{}})",
        R"({"masterEnabled":true,"defaultSoundName":"d","groupSoundNames":[],"eventSoundNames":{},"bridgeSourceSoundNames":{}})",
        R"({"masterEnabled":true,"defaultSoundName":"d","groupSoundNames":{"quota":1},"eventSoundNames":{},"bridgeSourceSoundNames":{}})",
    };
    for (const char* failure : failures) {
        EXPECT_THROW(decodeSettings(failure), DecodingError) << failure;
    }
}

// Maps compare and hash by content, so the order of the setter calls makes no difference. The set
// collapses the repeated value and keeps two.
TEST(QuotaNotificationSoundSettingsTests, EqualityAndHashIgnoreHowMapsWereFilled) {
    auto first = QuotaNotificationSoundSettings::defaultValue();
    first.setGroupSoundName("A", Group::quota);
    first.setGroupSoundName("B", Group::system);
    auto second = QuotaNotificationSoundSettings::defaultValue();
    second.setGroupSoundName("B", Group::system);
    second.setGroupSoundName("A", Group::quota);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<QuotaNotificationSoundSettings>{}(first), std::hash<QuotaNotificationSoundSettings>{}(second));
    second.setEventSoundName("C", Event::bridgeProbe);
    EXPECT_NE(first, second);
    const std::unordered_set<QuotaNotificationSoundSettings> set{first, second, first};
    EXPECT_EQ(set.size(), 2u);
}

// Display-name lookup ignores case but does not trim, so "CODEX" and "Cursor" match and " claude"
// does not. Unknown and empty sources get the unknown label; known names read the same in both
// languages.
TEST(QuotaNotificationSoundSettingsTests, BridgeSourceDisplayNames) {
    struct Case {
        std::string source;
        std::string english;
        std::string chinese;
    };
    const Case cases[] = {
        {"claude", "Claude Code", "Claude Code"},   {"CODEX", "Codex", "Codex"},
        {"gemini", "Gemini CLI", "Gemini CLI"},     {"Cursor", "Cursor Agent", "Cursor Agent"},
        {"opencode", "OpenCode", "OpenCode"},       {"droid", "Droid", "Droid"},
        {"COPILOT", "GitHub Copilot", "GitHub Copilot"}, {"qoder", "Qoder", "Qoder"},
        {"ampcode", "Amp Code", "Amp Code"},
        {" claude", "Unknown Source", "未知来源"}, // looked up untrimmed
        {"unknown", "Unknown Source", "未知来源"},  {"", "Unknown Source", "未知来源"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaNotificationSoundSettings::bridgeSourceDisplayName(testCase.source, english), testCase.english)
            << testCase.source;
        EXPECT_EQ(QuotaNotificationSoundSettings::bridgeSourceDisplayName(testCase.source, chinese), testCase.chinese)
            << testCase.source;
    }
    // The supported list is all lowercase and ends with the catch-all "unknown".
    EXPECT_EQ(QuotaNotificationSoundSettings::supportedBridgeSources(),
              (std::vector<std::string>{"claude", "codex", "gemini", "cursor", "opencode", "droid", "copilot", "qoder",
                                        "ampcode", "unknown"}));
}

TEST(QuotaNotificationSoundSettingsTests, GroupAndEventNames) {
    struct Case {
        Event event;
        Group group;
        std::string english;
        std::string chinese;
    };
    // Rows must follow allCases order; the index check in the loop enforces this.
    const Case cases[] = {
        {Event::quotaThreshold, Group::quota, "Threshold Alert", "阈值告警"},
        {Event::quotaImminentReset, Group::quota, "Refresh Soon", "即将刷新"},
        {Event::quotaResetComplete, Group::quota, "Cycle Started", "新周期开始"},
        {Event::billingRenewalReminder, Group::billing, "Renewal Reminder", "续费提醒"},
        {Event::bridgeApproval, Group::bridge, "Approval Request", "审批请求"},
        {Event::bridgeCompletion, Group::bridge, "Task Completed", "任务完成"},
        {Event::bridgeFailure, Group::bridge, "Task Failed", "任务失败"},
        {Event::bridgeProbe, Group::bridge, "Probe Event", "Probe 事件"},
        {Event::systemFullSyncRequired, Group::system, "Full Sync Required", "需要完整同步"},
    };
    // Matching sizes keep the index loop inside both arrays.
    ASSERT_EQ(std::size(cases), allCases<Event>().size());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& testCase = cases[index];
        EXPECT_EQ(allCases<Event>()[index], testCase.event);
        EXPECT_EQ(group(testCase.event), testCase.group);
        EXPECT_EQ(displayName(testCase.event, english), testCase.english);
        EXPECT_EQ(displayName(testCase.event, chinese), testCase.chinese);
    }
    // Rows follow allCases order for groups: quota, billing, bridge, system.
    const std::pair<std::string, std::string> groupNames[] = {
        {"Quota", "额度"}, {"Billing", "账单"}, {"Bridge", "Bridge"}, {"System", "系统"}};
    for (std::size_t index = 0; index < allCases<Group>().size(); ++index) {
        EXPECT_EQ(displayName(allCases<Group>()[index], english), groupNames[index].first);
        EXPECT_EQ(displayName(allCases<Group>()[index], chinese), groupNames[index].second);
    }
    // Under a Simplified Chinese locale the system preference resolves to Chinese text, even for a
    // source it does not know.
    const platform::ScopedLocaleOverride locale("zh_Hans_CN", "America/New_York", {"zh-Hans-CN"});
    EXPECT_EQ(displayName(Group::quota, QuotaLanguagePreference::system), "额度");
    EXPECT_EQ(QuotaNotificationSoundSettings::bridgeSourceDisplayName("x", QuotaLanguagePreference::system), "未知来源");
}

}  // namespace quota_notification_sound_settings_tests
