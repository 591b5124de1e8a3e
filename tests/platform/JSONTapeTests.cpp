/*
 * Checks JSONTape against the tree parser JSONDecoder::parse. For each text the tape must accept
 * exactly when the tree parser does and then give the same tree, apart from a few valid texts the
 * tape declines. A tape is filled by build and read from root; findMember and valueText also
 * locate a member's value bytes so they can be replaced. The typed half decodes a Record through
 * both JSONDecoder::decode and decodeJSONValue over a parsed tree. It turns each result or error
 * into one string, so the two paths can be compared over a grid of mutated documents.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/JSON.h"
#include "platform/JSONTape.h"
#include "support/JSONTapeTrees.h"

namespace json_tape_tests {

using namespace brinkvault::platform;

// What the tree parser makes of a text: its tree, or nothing when it refuses the text.
std::optional<JSONValue> treeParse(std::string_view text) {
    // Only DecodingError counts as a refusal; any other exception escapes and fails the calling
    // test.
    try {
        return JSONDecoder::parse(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

using brinkvault::testsupport::sameTree;
using brinkvault::testsupport::treeFromNodes;

// The tape accepts a text only when the tree parser does, and then reads the same tree.
// `refusesValid` marks the valid texts the tape leaves to the tree parser.
void expectTapeAgrees(std::string_view text, bool refusesValid = false) {
    // Only the first 80 bytes go into the trace, which keeps failures on the nesting texts of
    // hundreds of brackets readable.
    SCOPED_TRACE(std::string(text.substr(0, 80)));
    const std::optional<JSONValue> tree = treeParse(text);
    JSONTape tape;
    const bool built = tape.build(text);
    if (refusesValid) {
        EXPECT_TRUE(tree.has_value());
        // A declined valid text is the expected result here, so there is no tape tree to compare
        // and the function returns.
        EXPECT_FALSE(built);
        return;
    }
    // Acceptance must match both ways: a tape that takes a text the tree parser refuses fails
    // here, and so does the reverse.
    EXPECT_EQ(built, tree.has_value());
    if (built && tree) {
        // The tape's nodes are read twice, through the test support's treeFromNodes and through
        // json_detail::treeOf, and each reading must equal the parsed tree.
        EXPECT_TRUE(sameTree(treeFromNodes(tape, tape.root()), *tree));
        EXPECT_TRUE(sameTree(json_detail::treeOf(tape, tape.root()), *tree));
    }
}

TEST(JSONTapeTests, AcceptsExactlyWhatTheTreeParserAccepts) {
    const char* const texts[] = {
        // values and whitespace
        "null", "true", "false", " \t\r\n[ ]\n", "{}", "[]", "\"\"", "[1,2,3]", "{\"a\":{\"b\":[{}]}}",
        "", " ", "[", "]", "{", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":1}x", "[1]]",
        "nul", "nulll", "True", "[true false]", "'a'", "/* c */ 1", "1 2", "\"a\" \"b\"",
        // numbers: signed, unsigned, floating, and the forms the grammar refuses
        "0", "-0", "-0.0", "7", "-7", "01", "-01", "1.", ".5", "1.5", "1e5", "1E+5", "1e-5", "1e", "1e+", "-",
        "+1", "0x10", "1.5e300", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
        "0.1", "2.2250738585072014e-308", "4.9406564584124654e-324", "1.7976931348623157e308", "NaN", "Infinity",
        // strings: escapes, surrogates, control bytes, UTF-8
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\u0041\\u00e9\\u20AC\"", "\"\\u0000\"", "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\ud83dx\"", "\"\\u12\"", "\"\\x\"", "\"\\", "\"abc",
        "\"a\tb\"", "\"a\nb\"", "\"\x7f\"", "\"\xc3\xa9\"", "\"\xc0\xaf\"", "\"\xc3\"", "\"\xe0\x80\x80\"",
        "\"\xe0\xa0\x80\"", "\"\xed\xa0\x80\"", "\"\xed\x9f\xbf\"", "\"\xef\xbf\xbf\"", "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf0\x90\x80\x80\"", "\"\xf4\x8f\xbf\xbf\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xff\"",
        "\"\x80\"",
        // keys
        "{\"\\u0069d\":1}", "{\"a\":1,\"a\":2}", "{\"a\":1,\"b\":2,\"a\":3}", "{\"\":0}",
    };
    // The texts are C strings, so none can carry a NUL byte; that case gets an explicit length in
    // the next test.
    for (const char* text : texts) expectTapeAgrees(text);
}

TEST(JSONTapeTests, LeavesTheTextsItIsNotSureOfToTheTreeParser) {
    // A byte-order mark, text after a NUL byte (where the tree parser stops reading) and
    // a number that rounds to zero are valid for the tree parser but not read by the tape.
    expectTapeAgrees("\xEF\xBB\xBF{}", true);
    // Length 10 keeps the NUL and the seven bytes after it inside the view.
    expectTapeAgrees(std::string_view("{}\0garbage", 10), true);
    expectTapeAgrees("1e-400", true);
    // A partial mark and numbers too large for a double are not declined, so both readers must
    // reach the same verdict on them.
    expectTapeAgrees("\xEF\xBB{}");
    expectTapeAgrees("1e400");
    expectTapeAgrees("[-1e400]");
}

TEST(JSONTapeTests, CapsNestingAtTheTreeDecodersDepth) {
    const auto nested = [](int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); };
    // maximumDepth brackets at the top level and maximumDepth-1 inside an object are the same
    // number of levels, since the object counts as one. Each pair puts one text at the cap and one
    // just over it.
    expectTapeAgrees(nested(JSONDecoder::maximumDepth));
    expectTapeAgrees(nested(JSONDecoder::maximumDepth + 1));
    expectTapeAgrees("{\"a\":" + nested(JSONDecoder::maximumDepth - 1) + "}");
    expectTapeAgrees("{\"a\":" + nested(JSONDecoder::maximumDepth) + "}");
}

enum class Shade { light, dark };

std::string_view toString(Shade shade) { return shade == Shade::light ? "light" : "dark"; }
// Matching is exact and case-sensitive; for any other text it returns false and leaves shade as it
// was.
bool fromString(std::string_view text, Shade& shade) {
    if (text == "light") shade = Shade::light;
    else if (text == "dark") shade = Shade::dark;
    else return false;
    return true;
}

struct Inner {
    std::string name;
    // An 8-bit field, so the valid text's 255 is its largest value; the valid text also gives one
    // inner a null small.
    std::optional<std::uint8_t> small;

    void encode(JSONEncodingContainer& container) const {
        container.encode("name", name);
        container.encodeIfPresent("small", small);
    }
    static Inner decode(const JSONDecodingContainer& container) {
        return Inner{container.decode<std::string>("name"), container.decodeIfPresent<std::uint8_t>("small")};
    }
};

// A record that uses every kind of value and every way of reading a key.
struct Record {
    std::int32_t count = 0;
    std::uint64_t total = 0;
    double ratio = 0;
    bool flag = false;
    Date at;
    std::optional<Shade> shade;
    std::vector<Inner> inners;
    std::map<std::string, std::int64_t> table;
    std::optional<Data> bytes;
    // The valid text gives this key "no", a text rather than a number, so the unmutated decode
    // already exercises decodeLenient's fallback.
    std::optional<std::int64_t> lenient;
    // Only whether "extra" is present is read, never its value, so "extra":null in the valid text
    // sets it.
    bool hasExtra = false;
    // allKeys also lists keys the record never decodes, such as "unknown", so those keys take part
    // in the comparison too.
    std::vector<std::string> keys;
    JSONValue raw;

    void encode(JSONEncodingContainer& container) const {
        container.encode("count", count);
        container.encode("total", total);
        container.encode("ratio", ratio);
        container.encode("flag", flag);
        container.encode("at", at);
        container.encodeIfPresent("shade", shade);
        container.encode("inners", inners);
        container.encode("table", table);
        container.encodeIfPresent("bytes", bytes);
        container.encodeIfPresent("lenient", lenient);
        container.encode("hasExtra", hasExtra);
        container.encode("keys", keys);
        container.encodeRaw("raw", raw);
    }
    static Record decode(const JSONDecodingContainer& container) {
        Record record;
        record.count = container.decode<std::int32_t>("count");
        record.total = container.decode<std::uint64_t>("total");
        record.ratio = container.decode<double>("ratio");
        record.flag = container.decode<bool>("flag");
        record.at = container.decode<Date>("at");
        record.shade = container.decodeIfPresent<Shade>("shade");
        record.inners = container.decode<std::vector<Inner>>("inners");
        record.table = container.decode<std::map<std::string, std::int64_t>>("table");
        record.bytes = container.decodeIfPresent<Data>("bytes");
        record.lenient = container.decodeLenient<std::int64_t>("lenient");
        record.hasExtra = container.contains("extra");
        record.keys = container.allKeys();
        // find gives a null pointer for a missing key, and in that case raw keeps its default
        // value.
        if (const JSONValue* raw = container.find("raw")) record.raw = *raw;
        return record;
    }
};

// The value re-encoded, or the error's type, kind, path and words.
template <typename T>
std::string outcome(const std::function<T()>& decode) {
    JSONEncoder encoder;
    // Fixed encoder settings make the string depend only on the decoded value; whichever strategy
    // read the dates, they are written as seconds.
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = DateCodingStrategy::secondsSince1970;
    try {
        return "value " + encoder.encodeToString(decode());
    } catch (const DecodingError& error) {
        // The error's kind, coding path and description all go into the string, so the two paths
        // must fail in the same way, not merely both fail.
        return "DecodingError " + std::to_string(int(error.kind())) + " at " + error.codingPath() + ": " +
               error.description();
    } catch (const std::exception& error) {
        // Any other exception is named by its dynamic type, so both paths must also throw the same
        // type. The name's spelling is up to the implementation but is the same for both calls.
        return std::string("error ") + typeid(error).name() + ": " + error.what();
    }
}

// The tape decoder and the tree decoder give the same value or the same error.
template <typename T>
void expectSameDecoding(const std::string& text, DateCodingStrategy strategy) {
    SCOPED_TRACE(text);
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = strategy;
    const std::string viaTape = outcome<T>([&] { return decoder.decode<T>(text); });
    // The tree path parses first, so a parse error thrown by JSONDecoder::parse is also caught by
    // outcome and compared with the tape path's error.
    const std::string viaTree =
        outcome<T>([&] { return decodeJSONValue<T>(JSONDecoder::parse(text), JSONCodingSettings{strategy}); });
    EXPECT_EQ(viaTape, viaTree);
}

TEST(JSONTapeTests, TypedDecodingGivesTheTreeDecodersValuesAndErrors) {
    const std::string valid = R"({"count":3,"total":18446744073709551615,"ratio":-0.0,"flag":true,"at":12.5,)"
                              R"("shade":"dark","inners":[{"name":"a\u00e9","small":255},{"name":"b","small":null}],)"
                              R"("table":{"x":1,"y":-2},"bytes":"AQID","lenient":"no","extra":null,"unknown":[1,{}],)"
                              R"("raw":{"k":[1,2.5,"s",null]}})";
    // Each replacement is tried as the value of every key below. They cover null, booleans,
    // integers around several type limits, a float, enum texts, base64 with and without padding,
    // dates with and without zone and fraction, and arrays and objects with wrong or duplicate
    // content.
    const std::string replacements[] = {
        "null", "true", "false", "0", "-0", "1", "-1", "1.5", "255", "256", "-129", "2147483648", "-2147483649",
        "9223372036854775807", "9223372036854775808", "18446744073709551616", "1e2", "\"x\"", "\"light\"",
        "\"dark\\u0000\"", "\"\\u0064ark\"", "\"AQI=\"", "\"AQ\"", "\"2024-05-01T10:00:00Z\"",
        "\"2024-05-01T10:00:00.5Z\"", "\"2024-05-01T10:00:00+02:00\"", "\"2024-05-01T10:00:00\"", "[]", "[1]",
        "[{\"name\":1}]", "[{\"small\":1}]", "{}", "{\"x\":\"1\"}", "{\"x\":1,\"x\":2}", "{\"x\":\"bad\",\"x\":2}",
    };
    const char* const keys[] = {"count", "total", "ratio", "flag", "at", "shade", "inners", "table", "bytes",
                                "lenient", "extra", "raw"};
    for (const DateCodingStrategy strategy : {DateCodingStrategy::secondsSince1970, DateCodingStrategy::iso8601}) {
        expectSameDecoding<Record>(valid, strategy);
        for (const char* key : keys) {
            const std::string quoted = std::string("\"") + key + "\":";
            // find takes the first occurrence, and each listed key's quoted form appears once in
            // valid, so start is the first byte of that key's value.
            const std::size_t start = valid.find(quoted) + quoted.size();
            JSONTape tape;
            ASSERT_TRUE(tape.build(valid));
            // The tape gives the value's extent, so a nested value such as the inners array is
            // replaced whole.
            const std::uint32_t member = tape.findMember(tape.root(), key);
            const std::size_t length = tape.valueText(member).size();
            for (const std::string& replacement : replacements) {
                std::string mutated = valid;
                mutated.replace(start, length, replacement);
                expectSameDecoding<Record>(mutated, strategy);
            }
            // Without the key, and with it twice (the last one counts).
            std::string removed = valid;
            // Erases from the key's opening quote through its value and the one byte after it.
            removed.erase(start - quoted.size(), quoted.size() + length + 1);
            expectSameDecoding<Record>(removed, strategy);
            // Here the duplicate null goes first, so the original value comes last and wins; the
            // next line puts the null last, so the null wins.
            expectSameDecoding<Record>("{" + quoted + "null," + valid.substr(1), strategy);
            expectSameDecoding<Record>(valid.substr(0, valid.size() - 1) + "," + quoted + "null}", strategy);
        }
    }
    // Invalid texts and the other shapes of a whole document.
    const std::vector<std::string> documents = {"", "[", "{\"count\":}", valid + "x", "[]", "null", "\xEF\xBB\xBF" + valid};
    for (const std::string& text : documents) {
        expectSameDecoding<Record>(text, DateCodingStrategy::secondsSince1970);
        // The optional form checks that both paths treat a top-level null and a wrong shape alike
        // when an absent record is allowed.
        expectSameDecoding<std::optional<Record>>(text, DateCodingStrategy::secondsSince1970);
    }
    // Every seventh prefix of the valid text, starting from the empty one, is incomplete, and both
    // paths must fail on it in the same way.
    for (std::size_t cut = 0; cut < valid.size(); cut += 7) {
        expectSameDecoding<Record>(valid.substr(0, cut), DateCodingStrategy::secondsSince1970);
    }
}

} // namespace json_tape_tests
