/*
 * Checks QuotaRefreshEvent as a value: what its constructor normalises, how envelopeID() builds
 * its seven dot-separated components, which keys its JSON form carries, which inputs decoding
 * rejects, and which differences equality and hashing see. The identifier tests read the window
 * component through sixthComponent. The JSON tests edit an encoded sample as a platform JSON value
 * and then decode it again. The last two tests cover the string forms of the enums and the
 * snakeCased helper.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "notifications/QuotaRefreshEvent.h"
#include "notifications/RefreshEventTestSupport.h"
#include "platform/JSON.h"

namespace brinkvault {
namespace quota_refresh_event_tests {

using refresh_event_tests::at;
using refresh_event_tests::sampleWindowEvent;

// Returns the window component, index 5 of seven dot-separated parts: for
// "quota.refresh.earlyRenew.studio_mac_home.claude.five_hour.2025_03_01t13_00_00z" that is
// "five_hour". Any other part count returns the whole identifier in angle brackets, so a failed
// expectation shows the full text instead of a wrong slice.
std::string sixthComponent(const std::string& identifier) {
    std::vector<std::string> parts;
    std::string part;
    for (char character : identifier) {
        if (character == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += character;
        }
    }
    // The text after the last dot is pushed here, so n dots always give n + 1 parts.
    parts.push_back(part);
    return parts.size() == 7 ? parts[5] : "<" + identifier + ">";
}

// The constructor sorts recoveredWindowIDs but keeps their duplicates, sorts tags and drops
// theirs, and leaves recoveredWindowLabels in the given order. After construction, labels need not
// line up with IDs by position.
TEST(QuotaRefreshEvent, InitializerSortsWindowIDsAndMakesTagsUniqueButKeepsLabels) {
    const QuotaRefreshEvent event(
        QuotaRefreshEventKind::providerRecovery, QuotaRefreshEventScope::provider, "mac", std::nullopt, "claude",
        "Claude", std::nullopt, std::nullopt, {"seven_day", "five_hour", "five_hour"}, {"1w", "5h"},
        at("2025-03-01T07:00:00Z"), at("2025-03-01T08:00:00Z"), at("2025-03-01T08:00:00Z"), std::nullopt, std::nullopt,
        80, 1, 3600, QuotaRefreshEventSeverity::high, {"weekly-anchor", "long-cycle", "long-cycle"}, std::nullopt,
        std::nullopt, std::nullopt);
    EXPECT_EQ(event.recoveredWindowIDs, (std::vector<std::string>{"five_hour", "five_hour", "seven_day"}));
    EXPECT_EQ(event.tags, (std::vector<std::string>{"long-cycle", "weekly-anchor"}));
    EXPECT_EQ(event.recoveredWindowLabels, (std::vector<std::string>{"1w", "5h"}));
}

// The identifier is quota.refresh, the kind, then the source, provider, window and date
// components, each lowercased with runs of other characters turned into one underscore. For
// example, "Studio Mac (Home)" becomes studio_mac_home, and newResetAt 2025-03-01T13:00:00Z
// becomes 2025_03_01t13_00_00z.
TEST(QuotaRefreshEvent, IdentifierOfTheWorkedExample) {
    EXPECT_EQ(sampleWindowEvent().envelopeID(),
              "quota.refresh.earlyRenew.studio_mac_home.claude.five_hour.2025_03_01t13_00_00z");
    EXPECT_EQ(sampleWindowEvent().id(), sampleWindowEvent().envelopeID());
}

// An absent window ID gives "window", while one that normalises to nothing gives "unknown".
// Separators collapse and are trimmed at both ends. Non-ASCII letters such as Ü and the CJK
// characters do not survive, though a combining mark after a kept letter stays with it.
TEST(QuotaRefreshEvent, WindowComponentNormalisation) {
    struct Case {
        std::optional<std::string> windowID;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "window"},
        {"  ", "unknown"},
        {"Five Hour (Pro)", "five_hour_pro"},
        {"__x__", "x"},
        {"\u00DCberblick", "berblick"},
        {"b\u0301", "b\u0301"}, // a combining accent on a kept letter stays with it
        {"\u00FCx", "x"},       // "ü" lies beyond "z"
        {"A-B\t9", "a_b_9"},    // a run of two separators collapses
        {"___", "unknown"},
        {"\u5468\u9650\u989D", "unknown"},
    };
    for (const auto& testCase : cases) {
        QuotaRefreshEvent event = sampleWindowEvent();
        event.windowID = testCase.windowID;
        EXPECT_EQ(sixthComponent(event.envelopeID()), testCase.expected) << testCase.windowID.value_or("<absent>");
    }
}

// An empty source ID falls back to "unknown", and the provider ID is lowercased like the other
// components.
TEST(QuotaRefreshEvent, SourceAndProviderComponents) {
    QuotaRefreshEvent event = sampleWindowEvent();
    event.sourceID = "";
    event.providerID = "Claude";
    EXPECT_EQ(event.envelopeID(), "quota.refresh.earlyRenew.unknown.claude.five_hour.2025_03_01t13_00_00z");
}

// With provider scope the window component comes from recoveredWindowIDs, not windowID. Each ID is
// normalised on its own, with blank ones becoming "unknown", and the results are joined with
// underscores. An empty list gives "provider".
TEST(QuotaRefreshEvent, ProviderScopeJoinsEachNormalisedWindowID) {
    struct Case {
        std::vector<std::string> recoveredWindowIDs;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"five_hour", "seven_day"}, "five_hour_seven_day"},
        {{"A", " "}, "a_unknown"},
        {{}, "provider"},
    };
    for (const auto& testCase : cases) {
        QuotaRefreshEvent event = sampleWindowEvent();
        event.scope = QuotaRefreshEventScope::provider;
        event.recoveredWindowIDs = testCase.recoveredWindowIDs;
        EXPECT_EQ(sixthComponent(event.envelopeID()), testCase.expected);
    }
}

// Scope alone decides the form: an earlyRenew event with provider scope takes its window from
// recoveredWindowIDs and its date from preferredNextResetAt (2025-03-08). Only the kind component
// is not lowercased, so earlyRenew and providerRecovery keep their inner capitals.
TEST(QuotaRefreshEvent, FormFollowsScopeAndKindComponentKeepsItsCapitals) {
    QuotaRefreshEvent earlyAsProvider = sampleWindowEvent();
    earlyAsProvider.scope = QuotaRefreshEventScope::provider;
    earlyAsProvider.recoveredWindowIDs = {"five_hour"};
    earlyAsProvider.preferredNextResetAt = at("2025-03-08T00:00:00Z");
    EXPECT_EQ(earlyAsProvider.envelopeID(),
              "quota.refresh.earlyRenew.studio_mac_home.claude.five_hour.2025_03_08t00_00_00z");

    QuotaRefreshEvent recovery = earlyAsProvider;
    recovery.kind = QuotaRefreshEventKind::providerRecovery;
    EXPECT_NE(recovery.envelopeID().find(".providerRecovery."), std::string::npos);
}

// Window scope dates the identifier from newResetAt and provider scope from preferredNextResetAt,
// and either falls back to eventAt (08:00 here) when its field is absent.
TEST(QuotaRefreshEvent, DateComponentFallsBackToEventAt) {
    QuotaRefreshEvent window = sampleWindowEvent();
    window.newResetAt.reset();
    EXPECT_EQ(window.envelopeID(), "quota.refresh.earlyRenew.studio_mac_home.claude.five_hour.2025_03_01t08_00_00z");

    QuotaRefreshEvent provider = sampleWindowEvent();
    provider.scope = QuotaRefreshEventScope::provider;
    provider.preferredNextResetAt.reset();
    EXPECT_TRUE(provider.envelopeID().ends_with(".2025_03_01t08_00_00z"));

    // Fractions are dropped; an instant with no ISO text reads "unknown".
    QuotaRefreshEvent fractional = sampleWindowEvent();
    fractional.newResetAt = at("2025-03-01T13:00:00Z").addingTimeInterval(0.9);
    EXPECT_TRUE(fractional.envelopeID().ends_with(".2025_03_01t13_00_00z"));
    fractional.newResetAt = platform::Date(1e300);
    EXPECT_TRUE(fractional.envelopeID().ends_with(".unknown"));
}

// Absent optionals are left out of the JSON rather than written as null, leaving exactly these
// fifteen keys.
TEST(QuotaRefreshEvent, EncodesOnlyRequiredKeysWhenOptionalsAreAbsent) {
    QuotaRefreshEvent event = sampleWindowEvent();
    event.sourceName.reset();
    event.windowID.reset();
    event.windowLabel.reset();
    event.previousResetAt.reset();
    event.newResetAt.reset();
    event.preferredNextResetWindowID.reset();
    event.preferredNextResetWindowLabel.reset();
    event.preferredNextResetAt.reset();
    const auto json = platform::JSONDecoder::parse(platform::JSONEncoder().encodeToString(event));
    std::set<std::string> keys;
    for (const auto& item : json.items()) keys.insert(item.key());
    EXPECT_EQ(keys, (std::set<std::string>{"kind", "scope", "sourceID", "providerID", "providerDisplayName",
                                           "recoveredWindowIDs", "recoveredWindowLabels", "previousSnapshotAt",
                                           "currentSnapshotAt", "eventAt", "fromUsedPercent", "toUsedPercent",
                                           "earlyBySeconds", "severity", "tags"}));
}

// Each date strategy must bring the sample back to an equal value with an equal hash.
TEST(QuotaRefreshEvent, RoundTripsThroughEveryDateForm) {
    for (const auto strategy : {platform::DateCodingStrategy::deferredToDate, platform::DateCodingStrategy::iso8601}) {
        platform::JSONEncoder encoder;
        encoder.dateEncodingStrategy = strategy;
        platform::JSONDecoder decoder;
        decoder.dateDecodingStrategy = strategy;
        const QuotaRefreshEvent event = sampleWindowEvent();
        const auto decoded = decoder.decode<QuotaRefreshEvent>(encoder.encodeToString(event));
        EXPECT_EQ(decoded, event);
        EXPECT_EQ(std::hash<QuotaRefreshEvent>{}(decoded), std::hash<QuotaRefreshEvent>{}(event));
    }
}

std::string sampleJSON() { return platform::JSONEncoder().encodeToString(sampleWindowEvent()); }

// Decoding stores lists as written, without the constructor's sorting and de-duplication, and
// reads null for an optional field as absent.
TEST(QuotaRefreshEvent, DecodingKeepsListsAsStored) {
    auto json = platform::JSONDecoder::parse(sampleJSON());
    json["tags"] = {"b", "a", "b"};
    json["recoveredWindowIDs"] = {"z", "a"};
    json["sourceName"] = nullptr;
    const auto decoded = platform::JSONDecoder().decode<QuotaRefreshEvent>(json.dump());
    EXPECT_EQ(decoded.tags, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(decoded.recoveredWindowIDs, (std::vector<std::string>{"z", "a"}));
    EXPECT_FALSE(decoded.sourceName);

    // Passing the decoded fields through the constructor sorts them again, so the result differs
    // from the decoded value. The identifier still matches because this window-scope event builds
    // it from windowID, not from tags or recoveredWindowIDs.
    QuotaRefreshEvent built = decoded;
    built = QuotaRefreshEvent(decoded.kind, decoded.scope, decoded.sourceID, decoded.sourceName, decoded.providerID,
                              decoded.providerDisplayName, decoded.windowID, decoded.windowLabel,
                              decoded.recoveredWindowIDs, decoded.recoveredWindowLabels, decoded.previousSnapshotAt,
                              decoded.currentSnapshotAt, decoded.eventAt, decoded.previousResetAt, decoded.newResetAt,
                              decoded.fromUsedPercent, decoded.toUsedPercent, decoded.earlyBySeconds, decoded.severity,
                              decoded.tags, decoded.preferredNextResetWindowID, decoded.preferredNextResetWindowLabel,
                              decoded.preferredNextResetAt);
    EXPECT_NE(built, decoded);
    EXPECT_EQ(built.envelopeID(), decoded.envelopeID()); // same identity, unequal values
}

TEST(QuotaRefreshEvent, DecodingFailures) {
    // Enum names must match case exactly, a required key may not be null, and numbers and lists
    // are not read from strings or from arrays of the wrong element type. An optional key that is
    // present with the wrong type fails instead of counting as absent.
    const std::vector<std::pair<std::string, platform::JSONValue>> replacements = {
        {"severity", "medium"}, {"kind", "EarlyRenew"},         {"scope", nullptr}, {"fromUsedPercent", "62.5"},
        {"tags", "long-cycle"}, {"recoveredWindowIDs", {1, 2}}, {"windowID", 5}, // an optional key still needs the
                                                                                 // right type
    };
    for (const auto& [key, value] : replacements) {
        auto json = platform::JSONDecoder::parse(sampleJSON());
        json[key] = value;
        EXPECT_THROW(platform::JSONDecoder().decode<QuotaRefreshEvent>(json.dump()), platform::DecodingError) << key;
    }
    // Removing any of these required keys also throws DecodingError.
    for (const std::string key : {"tags", "eventAt", "earlyBySeconds", "providerDisplayName"}) {
        auto json = platform::JSONDecoder::parse(sampleJSON());
        json.erase(key);
        EXPECT_THROW(platform::JSONDecoder().decode<QuotaRefreshEvent>(json.dump()), platform::DecodingError) << key;
    }
}

// Each variant changes one field, including only the letter case of windowLabel or a one-second
// shift in a snapshot date. The set reaching nine entries shows that the variants differ from the
// base and from each other.
TEST(QuotaRefreshEvent, EqualityAndHashCoverEveryField) {
    const QuotaRefreshEvent base = sampleWindowEvent();
    std::vector<QuotaRefreshEvent> variants(8, base);
    variants[0].sourceName.reset();
    variants[1].recoveredWindowLabels = {"5h"};
    variants[2].earlyBySeconds = 7201;
    variants[3].severity = QuotaRefreshEventSeverity::high;
    variants[4].preferredNextResetAt.reset();
    variants[5].tags = {};
    variants[6].windowLabel = "5H";
    variants[7].previousSnapshotAt = base.previousSnapshotAt.addingTimeInterval(1);
    std::unordered_set<QuotaRefreshEvent> distinct{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        distinct.insert(variant);
    }
    EXPECT_EQ(distinct.size(), variants.size() + 1);

    // Canonically equivalent texts are equal and hash alike; -0 equals 0.
    QuotaRefreshEvent composed = base;
    QuotaRefreshEvent decomposed = base;
    composed.providerDisplayName = "Caf\u00E9";
    decomposed.providerDisplayName = "Cafe\u0301";
    composed.toUsedPercent = 0.0;
    decomposed.toUsedPercent = -0.0;
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<QuotaRefreshEvent>{}(composed), std::hash<QuotaRefreshEvent>{}(decomposed));
}

// Severities order warn < high < critical, and the order is strict because no value is less than
// itself.
TEST(QuotaRefreshEventSeverity, OrderAndTexts) {
    using Severity = QuotaRefreshEventSeverity;
    EXPECT_LT(Severity::warn, Severity::high);
    EXPECT_LT(Severity::high, Severity::critical);
    EXPECT_LT(Severity::warn, Severity::critical);
    for (const auto severity : {Severity::warn, Severity::high, Severity::critical}) EXPECT_FALSE(severity < severity);

    // fromString reports success through its return value and accepts only exact-case names, so
    // "ProviderRecovery" and "Window" are rejected.
    QuotaRefreshEventKind kind{};
    EXPECT_TRUE(fromString("providerRecovery", kind));
    EXPECT_EQ(kind, QuotaRefreshEventKind::providerRecovery);
    EXPECT_FALSE(fromString("ProviderRecovery", kind));
    QuotaRefreshEventScope scope{};
    EXPECT_FALSE(fromString("Window", scope));
    EXPECT_EQ(toString(QuotaRefreshEventScope::provider), "provider");
}

// Each upper-case scalar after the first is lowercased and gets an underscore before it, so
// consecutive capitals split one by one (URL -> u_r_l). A leading capital is only lowercased,
// titlecase letters count as upper case, and text without capitals is unchanged.
TEST(SnakeCased, ScalarByScalar) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"earlyRenew", "early_renew"},
        {"providerRecovery", "provider_recovery"},
        {"URL", "u_r_l"},
        {"already_snake", "already_snake"},
        {"\u00C9t\u00E9", "\u00E9t\u00E9"}, // É is upper case, but first
        {"a\u01C5b", "a_\u01C6b"},          // titlecase Dž counts as upper case
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(snakeCased(input), expected) << input;
}

}  // namespace quota_refresh_event_tests
} // namespace brinkvault
