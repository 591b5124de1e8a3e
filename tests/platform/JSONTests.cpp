/*
 * Tests JSONEncoder and JSONDecoder through a Sample record and plain values. The encoder tests
 * pin the exact bytes for compact, slash-unescaped and pretty sorted output, and check the
 * streamed form, number and string formatting and the refusal of non-finite numbers. The decoder
 * tests cover a round trip under each date strategy and a table that maps bad input to
 * DecodingError kinds. They also cover lenient reads, coding paths, the nesting cap, base64, the
 * line and column of syntax errors, and number reading under several process locales.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/JSON.h"
#include "support/NumericLocale.h"

namespace json_tests {

using namespace brinkvault::platform;

enum class Shade { light, dark };

std::string_view toString(Shade shade) { return shade == Shade::light ? "light" : "dark"; }
// Case-sensitive: "Dark" is refused, which the strictness table expects as dataCorrupted.
bool fromString(std::string_view text, Shade& shade) {
    if (text == "light") shade = Shade::light;
    else if (text == "dark") shade = Shade::dark;
    else return false;
    return true;
}

struct Sample {
    std::int64_t count = 0;
    std::string path;
    double ratio = 0;
    // Optional fields go through encodeIfPresent, so an absent value writes no key at all.
    std::optional<Date> seenAt;
    std::optional<Shade> shade;
    std::vector<std::int32_t> values;

    void encode(JSONEncodingContainer& container) const {
        container.encode("count", count);
        container.encode("path", path);
        container.encode("ratio", ratio);
        container.encodeIfPresent("seenAt", seenAt);
        container.encodeIfPresent("shade", shade);
        container.encode("values", values);
    }

    static Sample decode(const JSONDecodingContainer& container) {
        Sample sample;
        sample.count = container.decode<std::int64_t>("count");
        sample.path = container.decode<std::string>("path");
        sample.ratio = container.decode<double>("ratio");
        sample.seenAt = container.decodeIfPresent<Date>("seenAt");
        sample.shade = container.decodeIfPresent<Shade>("shade");
        sample.values = container.decode<std::vector<std::int32_t>>("values");
        return sample;
    }
};

Sample makeSample() {
    Sample sample;
    sample.count = 3;
    sample.path = "a/b";
    sample.ratio = 0.5;
    // Date(0) is written as 0 by the default strategy and as 2001-01-01T00:00:00Z by iso8601, as
    // the expectations below show.
    sample.seenAt = Date(0);
    sample.shade = Shade::dark;
    sample.values = {1, 2};
    return sample;
}

TEST(JSONEncoderTests, ByteFormsFollowTheSettings) {
    const Sample sample = makeSample();
    JSONEncoder compact;
    // Default settings give no spaces, members in the order encode writes them, "/" escaped as
    // "\/" and the date as a bare number.
    EXPECT_EQ(compact.encodeToString(sample),
              R"({"count":3,"path":"a\/b","ratio":0.5,"seenAt":0,"shade":"dark","values":[1,2]})");

    JSONEncoder unescaped;
    unescaped.withoutEscapingSlashes = true;
    // Only the slash escaping changes, so the test looks for the unescaped path instead of
    // repeating the whole text.
    EXPECT_NE(unescaped.encodeToString(sample).find(R"("path":"a/b")"), std::string::npos);

    JSONEncoder pretty;
    pretty.prettyPrinted = true;
    pretty.sortedKeys = true;
    pretty.dateEncodingStrategy = DateCodingStrategy::iso8601;
    Sample unsorted = sample;
    // An empty array pretty-prints as an opening bracket, an empty line and an indented closing
    // bracket, which the expected text pins.
    unsorted.values = {};
    EXPECT_EQ(pretty.encodeToString(unsorted), "{\n"
                                               "  \"count\" : 3,\n"
                                               "  \"path\" : \"a\\/b\",\n"
                                               "  \"ratio\" : 0.5,\n"
                                               "  \"seenAt\" : \"2001-01-01T00:00:00Z\",\n"
                                               "  \"shade\" : \"dark\",\n"
                                               "  \"values\" : [\n\n  ]\n"
                                               "}");
}

TEST(JSONEncoderTests, StreamingWritesTheSameBytesInPieces) {
    // Large enough that the writer hands several pieces to the stream on the way.
    JSONValue tree = JSONValue::array();
    for (int index = 0; index < 5000; ++index) {
        tree.push_back(JSONValue{{"index", index}, {"path", "a/b"}, {"nested", JSONValue{{"empty", JSONValue::array()}}}});
    }
    // Both layouts are checked, since pretty output adds newlines and indentation that must also
    // come through the split into pieces.
    for (const bool pretty : {false, true}) {
        JSONEncoder encoder;
        encoder.prettyPrinted = pretty;
        std::ostringstream stream;
        encoder.serialize(tree, stream);
        // The string form is the reference, and the streamed bytes must match it exactly.
        EXPECT_EQ(stream.str(), encoder.serialize(tree)) << (pretty ? "pretty" : "compact");
    }
}

TEST(JSONEncoderTests, AbsentOptionalsAreLeftOutAndNumbersPrintShortest) {
    Sample sample;
    sample.ratio = 1.0;
    // With ratio 1.0 written as 1 and the unset optionals left out, the default record has just
    // four keys.
    EXPECT_EQ(JSONEncoder().encodeToString(sample), R"({"count":0,"path":"","ratio":1,"values":[]})");
    const struct { double value; const char* text; } cases[] = {
        {0.1, "0.1"}, {-2.0, "-2"}, {1e20, "1e+20"}, {123456.789, "123456.789"}, {0.00001, "1e-05"}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(JSONEncoder().encodeToString(testCase.value), testCase.text);
    }
    EXPECT_EQ(JSONEncoder().encodeToString(std::string("é\n\x01\"")), "\"é\\n\\u0001\\\"\"");
}

TEST(JSONEncoderTests, NonFiniteNumbersFailTheWholeEncode) {
    Sample sample;
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        sample.ratio = bad;
        // NaN, +inf and -inf each throw EncodingError instead of returning a partial text.
        EXPECT_THROW(JSONEncoder().encodeToString(sample), EncodingError);
    }
}

TEST(JSONDecoderTests, RoundTripsEveryDateStrategy) {
    for (const auto strategy : {DateCodingStrategy::deferredToDate, DateCodingStrategy::iso8601,
                                DateCodingStrategy::secondsSince1970, DateCodingStrategy::millisecondsSince1970}) {
        JSONEncoder encoder;
        encoder.dateEncodingStrategy = strategy;
        JSONDecoder decoder;
        decoder.dateDecodingStrategy = strategy;
        Sample sample = makeSample();
        // A whole number of seconds, since the iso8601 strategy refuses fractions when reading.
        sample.seenAt = Date(789.0);
        const Sample decoded = decoder.decode<Sample>(encoder.encodeToString(sample));
        EXPECT_EQ(decoded.seenAt, Date(789.0));
        EXPECT_EQ(decoded.shade, Shade::dark);
        EXPECT_EQ(decoded.values, sample.values);
    }
}

TEST(JSONDecoderTests, StrictnessTable) {
    using Kind = DecodingError::Kind;
    // Each row pairs an input with the kind it must fail with, or nullopt when it must decode.
    // Null for an optional field and an unknown key are both accepted. A missing required key
    // gives keyNotFound and null for one gives valueNotFound. A wrong JSON type, 1.0 for an
    // integer included, gives typeMismatch; "seenAt":"x" is one too, because the default date
    // strategy reads a number. An integer beyond its type, an unknown enum text and cut-off text
    // give dataCorrupted.
    const struct {
        const char* json;
        std::optional<Kind> failure;
    } cases[] = {
        {R"({"count":1,"path":"","ratio":1,"values":[]})", std::nullopt},
        {R"({"count":1,"path":"","ratio":1,"values":[],"seenAt":null,"shade":null,"extra":true})", std::nullopt},
        {R"({"path":"","ratio":1,"values":[]})", Kind::keyNotFound},
        {R"({"count":null,"path":"","ratio":1,"values":[]})", Kind::valueNotFound},
        {R"({"count":1.0,"path":"","ratio":1,"values":[]})", Kind::typeMismatch},
        {R"({"count":true,"path":"","ratio":1,"values":[]})", Kind::typeMismatch},
        {R"({"count":1,"path":"","ratio":true,"values":[]})", Kind::typeMismatch},
        {R"({"count":1,"path":5,"ratio":1,"values":[]})", Kind::typeMismatch},
        {R"({"count":1,"path":"","ratio":1,"values":{}})", Kind::typeMismatch},
        {R"({"count":1,"path":"","ratio":1,"values":[2147483648]})", Kind::dataCorrupted},
        {R"({"count":9223372036854775808,"path":"","ratio":1,"values":[]})", Kind::dataCorrupted},
        {R"({"count":1,"path":"","ratio":1,"values":[],"shade":"Dark"})", Kind::dataCorrupted},
        {R"({"count":1,"path":"","ratio":1,"values":[],"seenAt":"x"})", Kind::typeMismatch},
        {R"({"count":1,)", Kind::dataCorrupted},
        {R"([1])", Kind::typeMismatch},
    };
    for (const auto& testCase : cases) {
        try {
            JSONDecoder().decode<Sample>(testCase.json);
            // Reaching this line means the decode succeeded, which is right only for rows that
            // have no failure.
            EXPECT_FALSE(testCase.failure.has_value()) << testCase.json;
        } catch (const DecodingError& error) {
            // ASSERT stops the test at the first row that fails unexpectedly, before its kind is
            // compared.
            ASSERT_TRUE(testCase.failure.has_value()) << testCase.json << ": " << error.description();
            EXPECT_EQ(error.kind(), *testCase.failure) << testCase.json << ": " << error.description();
        }
    }
}

TEST(JSONDecoderTests, ISODatesAcceptOffsetsAndRejectFractions) {
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateCodingStrategy::iso8601;
    // 08:00 at +08:00 is midnight UTC, the instant that Date(0) stands for.
    EXPECT_EQ(decoder.decode<Date>(R"("2001-01-01T08:00:00+08:00")"), Date(0));
    EXPECT_THROW(decoder.decode<Date>(R"("2001-01-01T00:00:00.5Z")"), DecodingError);
}

TEST(JSONDecoderTests, LenientFieldsFallBackAndErrorsNameThePath) {
    const JSONValue object = JSONDecoder::parse(R"({"a":"text","b":{"c":[1,"x"]}})");
    const JSONCodingSettings settings;
    const JSONCodingPath root;
    const JSONDecodingContainer container(object, settings, root);
    // "text" is not an integer, so the given fallback 7 comes back instead of an error.
    EXPECT_EQ(container.decodeLenient<std::int64_t>("a", 7), 7);
    EXPECT_EQ(container.decodeLenient<std::string>("a"), "text");
    try {
        // Decoding "b" as a map of integer arrays fails on "x", the second element of "c".
        container.decode<std::map<std::string, std::vector<std::int64_t>>>("b");
        FAIL();
    } catch (const DecodingError& error) {
        // The path joins keys with dots and puts array indices in brackets.
        EXPECT_EQ(error.codingPath(), "b.c[1]");
    }
}

TEST(JSONDecoderTests, NestingIsCappedAndBytesUseBase64) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // 600 levels exceed the cap and 500 stay within it; the columns in the next test place the cap
    // at 512 levels.
    EXPECT_THROW(JSONDecoder::parse(deep), DecodingError);
    EXPECT_NO_THROW(JSONDecoder::parse(std::string(500, '[') + std::string(500, ']')));
    // Brackets inside strings are text, not nesting, so they do not count toward the cap.
    EXPECT_NO_THROW(JSONDecoder::parse(R"(["[[[[", "\"[["])"));

    const Data bytes = {0x00, 0xFF, 0x10, 0x20};
    EXPECT_EQ(JSONEncoder().encodeToString(bytes), R"("AP8QIA==")");
    EXPECT_EQ(JSONDecoder().decode<Data>(R"("AP8QIA==")"), bytes);
    // A missing padding character, or a padding character before the end, fails the strict decode.
    EXPECT_THROW(JSONDecoder().decode<Data>(R"("AP8QIA=")"), DecodingError);
    EXPECT_THROW(JSONDecoder().decode<Data>(R"("A=8QIA==")"), DecodingError);
}

// Every text the parser refuses says what stopped it and where, the tree read and a typed
// decode alike; a number a double cannot hold, or too deep a nesting, is no exception.
TEST(JSONDecoderTests, ParseErrorsSayWhatStoppedTheReadingAndWhere) {
    using Problem = JSONSyntaxError::Problem;
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const struct {
        const char* name;
        std::string text;
        Problem problem;
        std::size_t line;
        std::size_t column;
    } cases[] = {
        {"grammar", "{\"count\":\n  x}", Problem::notJSON, 2, 3},
        {"too large", "1e999", Problem::numberOutOfRange, 1, 1},
        {"too large and negative", "{\"count\":1,\n \"ratio\": -1e400}", Problem::numberOutOfRange, 2, 11},
        {"too large after one in a string", "[\"1e999\", 2, 1E+400]", Problem::numberOutOfRange, 1, 14},
        {"too deep", deep, Problem::nestedTooDeep, 1, 513},
        // The object is the first level, so its 512th bracket is one too many.
        {"too deep after brackets in a string", "{\"a\":\"[[[[\",\n\"b\":" + deep + "}", Problem::nestedTooDeep, 2,
         516},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        for (const bool typed : {false, true}) {
            try {
                // Typed and untyped reads must throw the same JSONSyntaxError with the same
                // problem and position; a plain DecodingError would not be caught here.
                if (typed) JSONDecoder().decode<Sample>(testCase.text);
                else JSONDecoder::parse(testCase.text);
                ADD_FAILURE() << "read without an error";
            } catch (const JSONSyntaxError& error) {
                EXPECT_EQ(error.problem(), testCase.problem);
                EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
                EXPECT_EQ(error.line(), testCase.line);
                EXPECT_EQ(error.column(), testCase.column);
                // Each error lies inside the text rather than at its end, so none is reported as
                // the text ending early.
                EXPECT_FALSE(error.endedEarly());
            }
        }
    }
    // A number that rounds to zero is read, as the parser reads it.
    EXPECT_EQ(JSONDecoder::parse("[1e-400]"), JSONDecoder::parse("[0.0]"));
}

TEST(JSONDecoderTests, NumbersAreReadAlikeInEveryLocale) {
    // What a text reads as: its compact JSON, or the problem and where it stands.
    const auto outcome = [](const std::string& text) {
        try {
            // dump gives compact JSON in which whole doubles keep ".0", as -2500.0 below shows.
            return JSONDecoder::parse(text).dump();
        } catch (const JSONSyntaxError& error) {
            return "problem " + std::to_string(int(error.problem())) + " at " + std::to_string(error.line()) + ":" +
                   std::to_string(error.column());
        }
    };
    // Only the problem and its position are compared, and the position follows this prefix.
    const std::string tooLarge = "problem " + std::to_string(int(JSONSyntaxError::Problem::numberOutOfRange)) + " at ";
    struct Case {
        std::string text;
        std::string read;
    };
    // The texts mix fractions, exponents, an underflow to 0.0 and overflows, and one overflow
    // comes after a lookalike number inside a string.
    const Case cases[] = {
        {"{\"value\": 1.5e999}", tooLarge + "1:11"},
        {"[0.5, -2.5E+3, 1e-400]", "[0.5,-2500.0,0.0]"},
        {"[\"1.5e999\",\n 0.25, -1.5e400]", tooLarge + "2:8"},
        {"{\"price\": 19.99, \"used\": [42.7, 0.125]}", "{\"price\":19.99,\"used\":[42.7,0.125]}"},
    };
    // A decimal comma, and a decimal point of two bytes (U+066B ARABIC DECIMAL SEPARATOR), of
    // which a reader that swaps in only the first byte would cut every fraction.
    for (const char* name : {"C", "de_DE.UTF-8", "ps_AF.UTF-8"}) {
        // The locale object is held for one pass of the loop.
        const brinkvault::testsupport::ScopedProcessLocale locale(name);
        // GTEST_SKIP leaves the whole test, so once a locale is missing the later ones in the list
        // are not tried either; "C" comes first.
        if (!locale.active()) GTEST_SKIP() << name << " cannot be had on this machine";
        for (const Case& testCase : cases) EXPECT_EQ(outcome(testCase.text), testCase.read) << name << ": " << testCase.text;
    }
}

TEST(JSONDecoderTests, LenientBase64SkipsCharactersOutsideTheAlphabet) {
    const Data bytes = {0x00, 0xFF, 0x10, 0x20};
    struct Case {
        std::string text;
        std::optional<Data> strict;
        std::optional<Data> lenient;
    };
    // strict is base64Decode's result without options and lenient its result with
    // ignoreUnknownCharacters, where nullopt means refused. Skipping drops line breaks, spaces,
    // '-' and '.', but the padding rules still apply. Text with no alphabet characters at all
    // gives empty data.
    const std::vector<Case> cases{
        {"AP8QIA==", bytes, bytes},
        {"AP8Q\r\nIA==", std::nullopt, bytes},
        {" AP-8Q.IA== ", std::nullopt, bytes},
        {"AP8QIA=", std::nullopt, std::nullopt},         // still needs its padding
        {"A=8QIA==", std::nullopt, std::nullopt},        // padding only at the end
        {"!!!", std::nullopt, Data{}},                   // nothing left: empty data
        {"", Data{}, Data{}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(base64Decode(testCase.text), testCase.strict) << testCase.text;
        EXPECT_EQ(base64Decode(testCase.text, Base64Decoding::ignoreUnknownCharacters), testCase.lenient)
            << testCase.text;
    }
}

}  // namespace json_tests
