/*
 * Exercises the pairing hint carried in a pairing link. The tests cover reading the hint from the
 * link's query items, merging its items back into a link, its JSON form on the sync wire, and the
 * stable service name built from a source identifier or a host name. Each test walks a table of
 * rows under SCOPED_TRACE, so a failing expectation names its row. The round-trip checks tie
 * writer and reader together: what the writer emits reads back equal, except an item the reader
 * does not turn into a hint on its own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/JSON.h"
#include "platform/URL.h"
#include "sync/lan/QuotaLANSyncPairingHint.h"
#include "sync/lan/QuotaLANSyncWire.h"

namespace lan_sync_pairing_hint_tests {
using namespace brinkvault;

using Hint = QuotaLANSyncPairingHint;

platform::URL url(const std::string& text) {
    return platform::URL::fromString(text).value();
}

// Expected hints get their times through the same ISO 8601 parser, so an offset time and its UTC
// spelling compare as one instant.
platform::Date at(const char* isoText) {
    return platform::ISO8601::parse(isoText).value();
}

TEST(LANSyncPairingHintTests, ReadsTheHintFromALink) {
    const std::string pair = "brinkvault://pair?token=tok";
    struct Row {
        const char* label;
        std::string link;
        std::optional<Hint> expected;
    };
    // The rows fix the reader's rules. Only a name, host or port makes a hint, so a type or a time
    // alone gives nullopt. Camel-case names win over snake-case ones even when empty. A repeated
    // item takes its later value. Name and host are trimmed, and a blank one counts as absent,
    // while a blank type becomes the empty default. A plus sign stays literal. The port must be a
    // whole signed 64-bit number with no range check, so -3 and 70000 pass while 5.0, 5a or
    // 9223372036854775808 fail. A fractional or zoneless time is dropped while the rest of the
    // hint stays.
    const Row rows[] = {
        {"no hint items", pair, std::nullopt},
        {"port alone", pair + "&lanPort=7420", Hint(std::nullopt, "", std::nullopt, 7420, std::nullopt)},
        {"all five", pair + "&lanService=Brinkvault-Mac&lanType=_x._tcp&lanHost=10.0.0.5&lanPort=7420"
                            "&lanAdvertisedAt=2026-03-04T05:06:07Z",
         Hint("Brinkvault-Mac", "_x._tcp", "10.0.0.5", 7420, at("2026-03-04T05:06:07Z"))},
        {"snake-case names", pair + "&lan_service=S&lan_type=_y._tcp&lan_host=h&lan_port=1&lan_advertised_at="
                                    "2026-03-04T06:06:07%2B01:00",
         Hint("S", "_y._tcp", "h", 1, at("2026-03-04T05:06:07Z"))},
        {"empty camel name hides the snake name", pair + "&lanService=&lan_service=Mac", std::nullopt},
        {"empty camel name, a host", pair + "&lanService=&lan_service=Mac&lanHost=h",
         Hint(std::nullopt, "", "h", std::nullopt, std::nullopt)},
        {"the later host wins", pair + "&lanHost=first&lanHost=second",
         Hint(std::nullopt, "", "second", std::nullopt, std::nullopt)},
        {"blank type is the default", pair + "&lanHost=h&lanType=%20%20",
         Hint(std::nullopt, "", "h", std::nullopt, std::nullopt)},
        {"plus stays plus", pair + "&lanService=a+b", Hint("a+b", "", std::nullopt, std::nullopt, std::nullopt)},
        {"name and host are trimmed", pair + "&lanService=%20n%20&lanHost=%0Ah%09",
         Hint("n", "", "h", std::nullopt, std::nullopt)},
        {"blank name and host", pair + "&lanService=%20&lanHost=%20", std::nullopt},
        {"leading plus port", pair + "&lanPort=%2B5", Hint(std::nullopt, "", std::nullopt, 5, std::nullopt)},
        {"negative port", pair + "&lanPort=-3", Hint(std::nullopt, "", std::nullopt, -3, std::nullopt)},
        {"port above the TCP range", pair + "&lanPort=70000",
         Hint(std::nullopt, "", std::nullopt, 70000, std::nullopt)},
        {"largest port", pair + "&lanPort=9223372036854775807",
         Hint(std::nullopt, "", std::nullopt, INT64_MAX, std::nullopt)},
        {"port with a space", pair + "&lanPort=%205", std::nullopt},
        {"port with a letter", pair + "&lanPort=5a", std::nullopt},
        {"port with a decimal point", pair + "&lanPort=5.0", std::nullopt},
        {"port beyond 64 bits", pair + "&lanPort=9223372036854775808", std::nullopt},
        {"sign alone", pair + "&lanPort=-", std::nullopt},
        {"fractional time is dropped", pair + "&lanHost=h&lanAdvertisedAt=2026-03-04T05:06:07.5Z",
         Hint(std::nullopt, "", "h", std::nullopt, std::nullopt)},
        {"time without a zone is dropped", pair + "&lanHost=h&lanAdvertisedAt=2026-03-04T05:06:07",
         Hint(std::nullopt, "", "h", std::nullopt, std::nullopt)},
        {"time alone", pair + "&lanAdvertisedAt=2026-03-04T05:06:07Z", std::nullopt},
        {"type alone", pair + "&lanType=_x._tcp", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Comparing optionals makes a row fail both when a hint appears where nullopt is expected
        // and the reverse; in the snake-case row the escaped plus offset reads as the same instant
        // as the UTC time it is compared with.
        EXPECT_EQ(Hint::fromURL(url(row.link)), row.expected);
    }
}

TEST(LANSyncPairingHintTests, WritesItemsAndMergesThemIntoALink) {
    // full carries port -1, so writing checks no range either; its five items come out in the
    // order service, type, host, port, time.
    const Hint full("Brinkvault-Mac", "_x._tcp", "10.0.0.5", -1, at("2026-03-04T05:06:07Z"));
    const Hint hostOnly(std::nullopt, "", "10.0.0.5", std::nullopt, std::nullopt);
    struct Row {
        const char* label;
        Hint hint;
        std::string link;
        std::string merged;
    };
    // Rows show the merge. An empty hint leaves the link untouched, stale lanHost included. New
    // items go after the foreign ones, whose order is kept. A camel-case item the hint writes is
    // removed from where it stood, while items it does not write, such as lanPort and lan_host in
    // the third row, stay in place.
    const Row rows[] = {
        {"nothing to write", Hint(), "brinkvault://pair?token=t&lanHost=old", "brinkvault://pair?token=t&lanHost=old"},
        {"all items after the foreign ones", full, "brinkvault://pair?token=t&x=1",
         "brinkvault://pair?token=t&x=1&lanService=Brinkvault-Mac&lanType=_x._tcp&lanHost=10.0.0.5&lanPort=-1"
         "&lanAdvertisedAt=2026-03-04T05:06:07Z"},
        {"replaces the camel host, keeps the snake host and the foreign order", hostOnly,
         "brinkvault://pair?lanHost=old&token=t&lan_host=snake&lanPort=9",
         "brinkvault://pair?token=t&lan_host=snake&lanPort=9&lanHost=10.0.0.5"},
        {"a link without a query", hostOnly, "brinkvault://pair", "brinkvault://pair?lanHost=10.0.0.5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.hint.appending(url(row.link)).absoluteString(), row.merged);
    }
    // A merged hint reads back equal, and wins over the snake-case item left in the link.
    EXPECT_EQ(Hint::fromURL(full.appending(url("brinkvault://pair?token=t"))), full);
    EXPECT_EQ(Hint::fromURL(hostOnly.appending(url("brinkvault://pair?lan_host=snake"))), hostOnly);
    // A hint with only a time writes an item that does not read back.
    const Hint timeOnly(std::nullopt, "", std::nullopt, std::nullopt, at("2026-03-04T05:06:07Z"));
    // The time is written as an item, but the reader needs a name, host or port besides a time, as
    // in the time-alone row, so fromURL gives nullopt.
    EXPECT_EQ(timeOnly.queryItems().size(), 1u);
    EXPECT_EQ(Hint::fromURL(timeOnly.appending(url("brinkvault://pair?token=t"))), std::nullopt);
}

TEST(LANSyncPairingHintTests, JSONFormKeepsTextsAsTheyStand) {
    const auto decoder = QuotaLANSyncWire::decoder();
    // The decoder keeps an empty name and a blank type as given, where the link reader would trim
    // or drop them.
    const auto decoded = decoder.decode<Hint>(R"({"serviceName":"","serviceType":" ","fallbackPort":5})");
    EXPECT_EQ(decoded.serviceName, "");
    EXPECT_EQ(decoded.serviceType, " ");
    // Name, type and port make three items; the empty name is still written first, as lanService
    // with an empty value.
    ASSERT_EQ(decoded.queryItems().size(), 3u);
    EXPECT_EQ(decoded.queryItems()[0], (platform::URLQueryItem{"lanService", ""}));
    // Decoding fails when serviceType is absent, as here, and when fallbackPort is a JSON string
    // instead of a number.
    EXPECT_THROW((void)decoder.decode<Hint>(R"({"serviceName":"a"})"), platform::DecodingError);
    EXPECT_THROW((void)decoder.decode<Hint>(R"({"serviceType":"t","fallbackPort":"5"})"), platform::DecodingError);
    const Hint full("n", "t", "h", 5, at("2026-03-04T05:06:07Z"));
    // Keys come out in the order name, type, host, port, time, with the time in UTC ISO 8601, and
    // decoding that text gives back an equal hint.
    EXPECT_EQ(QuotaLANSyncWire::encoder().encodeToString(full),
              R"({"serviceName":"n","serviceType":"t","fallbackHost":"h","fallbackPort":5,)"
              R"("advertisedAt":"2026-03-04T05:06:07Z"})");
    EXPECT_EQ(decoder.decode<Hint>(QuotaLANSyncWire::encoder().encodeToString(full)), full);
}

TEST(LANSyncPairingHintTests, StableServiceName) {
    using Text = std::optional<std::string>;
    struct Row {
        const char* label;
        Text sourceID;
        Text hostName;
        const char* expected;
    };
    // Rows fix the naming rules. A source identifier wins and keeps only its letters and digits,
    // in any script and with case kept. The UUID keeps its first twelve of them, 3F2504E0 plus
    // 4F89, and an e with a combining accent counts as one character. A source with none falls
    // through to the host, whose runs of other characters become one hyphen, with none at the ends
    // and no length cut. With neither usable, a default suffix follows the fixed prefix.
    const Row rows[] = {
        {"UUID", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", std::nullopt, "Brinkvault-3F2504E04F89"},
        {"accents and ideographs", " Café-日本-٣x ", std::nullopt, "Brinkvault-Café日本٣x"},
        {"decomposed accent counts once", "e\u0301e\u0301", std::nullopt, "Brinkvault-e\u0301e\u0301"},
        {"roman numeral is a number", "Ⅻ!", std::nullopt, "Brinkvault-Ⅻ"},
        {"punctuation falls through to the host", "--..--", "a.b c", "Brinkvault-a-b-c"},
        {"blank source", "  ", "Studio  Mac..local", "Brinkvault-Studio-Mac-local"},
        {"host runs and ends collapse", std::nullopt, "--Ada's  MacBook--Pro--", "Brinkvault-Ada-s-MacBook-Pro"},
        {"host is not shortened", std::nullopt, "abcdefghijklmnopqrstuvwxyz", "Brinkvault-abcdefghijklmnopqrstuvwxyz"},
        {"punctuation host", std::nullopt, "...", "Brinkvault-Mac"},
        {"nothing", std::nullopt, std::nullopt, "Brinkvault-Mac"},
        {"case is kept", "AbC", std::nullopt, "Brinkvault-AbC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Hint::stableServiceName(row.sourceID, row.hostName), row.expected);
    }
}

} // namespace lan_sync_pairing_hint_tests
