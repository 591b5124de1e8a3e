// Queries: predicates (parsed and evaluated), sort order, limits and cursors.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "CloudKitTestSupport.h"
#include "support/NumericLocale.h"

namespace brinkvault::cloudkittest {
namespace cloud_kit_query_tests {

using Values = std::vector<ck::FieldValue>;

// Each test gets a new TemporaryCloud and alice's private database, seeded with five Event records
// and one Other record.
class CloudKitQueryTests : public testing::Test {
protected:
    // The initializer reads cloud before database is built; this works because cloud is declared
    // before database, and members are constructed in declaration order.
    CloudKitQueryTests() : database(cloud.privateDatabase("alice")) {
        // name, count, score, at (seconds since 2001), and a tag on some.
        struct Row {
            const char* name;
            std::int64_t count;
            double score;
            double at;
            const char* tag;
        };
        // "Echo" is capitalized to test code-point order, beta and Echo have no tag, Echo's score
        // of -1 is the lowest, and its at value of 500.25 keeps a fraction.
        for (const Row& row : {Row{"alpha", 1, 0.5, 100, "mac"}, Row{"beta", 2, 1.5, 200, nullptr},
                               Row{"gamma", 3, 2.5, 300, "ios"}, Row{"delta", 4, 3.5, 400, "mac"},
                               Row{"Echo", 5, -1.0, 500.25, nullptr}}) {
            ck::Record record = makeRecord("Event", std::string("event:") + row.name);
            record.set("name", row.name);
            record.set("count", row.count);
            record.set("score", row.score);
            record.set("at", platform::Date(row.at));
            if (row.tag) record.set("tag", row.tag);
            database.save(record);
        }
        // An Other record with no fields: queries for "Event" must never return it, so every
        // expected set below also checks the type filter.
        database.save(makeRecord("Other", "other:1"));
    }

    // Returns names as a set, so results are compared without regard to order; seeded names are
    // unique, so no match is lost.
    std::set<std::string> matching(const ck::Predicate& predicate) const {
        ck::QueryOperation operation;
        operation.query = ck::Query("Event", predicate);
        std::set<std::string> names;
        // Dereferences name as text, which holds for every seeded Event; a record added without a
        // name would break this helper.
        for (const auto& record : database.query(std::move(operation)).records) names.insert(*record.get("name")->asText());
        return names;
    }

    // The limit is copied into resultsLimit; the default of 0 returns all five records, as the
    // first sort checks show.
    std::vector<std::string> sortedNames(std::vector<ck::SortDescriptor> sorting, std::size_t limit = 0) const {
        ck::QueryOperation operation;
        operation.query = ck::Query("Event", ck::Predicate(), std::move(sorting));
        operation.resultsLimit = limit;
        std::vector<std::string> names;
        for (const auto& record : database.query(std::move(operation)).records) names.push_back(*record.get("name")->asText());
        return names;
    }

    // Must stay declared before database, because the constructor's initializer reads it.
    TemporaryCloud cloud;
    ck::BlockingDatabase database;
};

TEST_F(CloudKitQueryTests, PredicatesSelectTheMatchingRecords) {
    struct Case {
        const char* format;
        Values arguments;
        std::set<std::string> expected;
    };
    // Traced against the seed rows: "name < beta" keeps "alpha" and "Echo" because 'E' (0x45)
    // sorts before 'b'; "count > 2.5" keeps counts 3, 4 and 5; "score <= 1" keeps 0.5 and -1.0;
    // "at > 500.0" keeps only 500.25.
    const std::vector<Case> cases = {
        {"TRUEPREDICATE", {}, {"alpha", "beta", "gamma", "delta", "Echo"}},
        {"tag == %@", {"mac"}, {"alpha", "delta"}},
        {"tag != %@", {"mac"}, {"gamma"}},  // a missing field matches no comparison
        {"name < %@", {"beta"}, {"alpha", "Echo"}},  // code-point order: capitals first
        {"count >= %@", {4}, {"delta", "Echo"}},
        {"count > %@", {2.5}, {"gamma", "delta", "Echo"}},  // integers compare with doubles
        {"score <= %@", {1}, {"alpha", "Echo"}},
        {"at < %@", {platform::Date(300)}, {"alpha", "beta"}},
        {"at > %@", {platform::Date(500.0)}, {"Echo"}},  // dates keep their fractions
        {"count > %@ AND tag == %@", {1, "mac"}, {"delta"}},
        {"(count > 1) && (count < 4) AND name != 'gamma'", {}, {"beta"}},
        {"count == 3", {}, {"gamma"}},
        {"name == \"alpha\"", {}, {"alpha"}},
        {"count == %@", {"3"}, {}},  // a text never equals a number
        {"name == %@", {"alpha' OR '1'='1"}, {}},  // arguments are values, never format text
        {"missing == %@", {1}, {}},
        {"ANDROID == %@", {1}, {}},  // a key that begins like a keyword stays a key
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.format);
        // An expected empty set also checks that the format parses without error, since a refused
        // format would throw instead.
        EXPECT_EQ(matching(ck::Predicate::format(test.format, test.arguments)), test.expected);
    }
    // Built directly, the same as parsed.
    EXPECT_EQ(matching(ck::Predicate::conjunction({ck::Predicate::comparison("count", ck::Predicate::Comparison::greater, 1),
                                                   ck::Predicate::comparison("tag", ck::Predicate::Comparison::equal, "mac")})),
              (std::set<std::string>{"delta"}));
}

TEST_F(CloudKitQueryTests, FormatsThatCannotBeReadAreRefused) {
    struct Case {
        const char* format;
        Values arguments;
    };
    // Refused: an empty format, a missing right operand, too few and too many arguments, the
    // unsupported LIKE, OR (only AND joins), an unclosed parenthesis, an unterminated quote, a
    // literal out of double range, and a missing key.
    for (const Case& test : {Case{"", {}}, Case{"tag ==", {}}, Case{"tag == %@", {}}, Case{"tag == %@", {"a", "b"}},
                             Case{"tag LIKE %@", {"a"}}, Case{"a == 1 OR b == 2", {}}, Case{"(a == 1", {}},
                             Case{"a == 'open", {}}, Case{"a == 1e999", {}}, Case{"== 1", {}}}) {
        SCOPED_TRACE(test.format);
        EXPECT_EQ(errorCodeOf([&] { ck::Predicate::format(test.format, test.arguments); }), ck::ErrorCode::invalidArguments);
    }
}

// Number literals in a format read alike whatever LC_NUMERIC says.
TEST(CloudKitPredicateLiteralTests, NumbersAreReadAlikeInEveryLocale) {
    // Edge values: -9223372036854775808 is the smallest int64 and stays an integer;
    // 9223372036854775808 is one past the largest int64, so it is read as a double; 1e999
    // overflows and 1e-999 underflows, and both are refused.
    const struct {
        const char* format;
        std::optional<ck::FieldValue> value;  // none: the format is refused
    } cases[] = {
        {"n == 1.5", ck::FieldValue(1.5)},
        {"n == -2.5e1", ck::FieldValue(-25.0)},
        {"n == .5", ck::FieldValue(0.5)},
        {"n == +3", ck::FieldValue(std::int64_t(3))},
        {"n == -9223372036854775808", ck::FieldValue(std::numeric_limits<std::int64_t>::min())},
        {"n == 9223372036854775808", ck::FieldValue(9223372036854775808.0)},
        {"n == 1e999", std::nullopt},
        {"n == 1e-999", std::nullopt},
        {"n == 1.5.2", std::nullopt},
    };
    // Turns a refusal into nullopt, so accepted and refused outcomes can be stored in one vector
    // and compared.
    const auto read = [](const char* format) -> std::optional<ck::Predicate> {
        try {
            return ck::Predicate::format(format);
        } catch (const ck::CloudKitError&) {
            return std::nullopt;
        }
    };
    // Each format is parsed while the comma locale is active, then parsed again after the scope
    // ends; the EXPECT_EQ below requires both locales to give the same result.
    std::vector<std::optional<ck::Predicate>> inCommaLocale;
    {
        testsupport::ScopedCommaDecimalNumericLocale numeric;
        // GTEST_SKIP ends the test here when the machine has no such locale, so the comparisons
        // below never run against an empty vector.
        if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
        for (const auto& testCase : cases) inCommaLocale.push_back(read(testCase.format));
    }
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].format);
        const auto& expected = cases[index].value;
        EXPECT_EQ(inCommaLocale[index], read(cases[index].format));
        ASSERT_EQ(inCommaLocale[index].has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(*inCommaLocale[index], ck::Predicate::comparison("n", ck::Predicate::Comparison::equal, *expected));
        }
    }
}

// Descriptions of values and predicates are the same bytes under a decimal-comma locale.
TEST(CloudKitValueTextTests, DescriptionsKeepTheirPointUnderADecimalCommaLocale) {
    using Comparison = ck::Predicate::Comparison;
    testsupport::ScopedCommaDecimalNumericLocale numeric;
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // Doubles are written with enough digits to round-trip, so 0.1 prints as
    // "0.10000000000000001"; dates are written as a CAST of their seconds, using a point in every
    // case.
    const std::pair<std::string, const char*> cases[] = {
        {ck::FieldValue(1.5).debugDescription(), "1.5"},
        {ck::FieldValue(0.1).debugDescription(), "0.10000000000000001"},
        {ck::FieldValue(Values{2.5, std::int64_t{3}}).debugDescription(), "[2.5, 3]"},
        {ck::Predicate::comparison("score", Comparison::greater, -0.25).predicateFormat(), "score > -0.25"},
        {ck::Predicate::comparison("at", Comparison::lessOrEqual, platform::Date(1.5)).predicateFormat(),
         "at <= CAST(1.5, \"NSDate\")"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST_F(CloudKitQueryTests, PredicatesWriteBackTheirFormat) {
    EXPECT_EQ(ck::Predicate().predicateFormat(), "TRUEPREDICATE");
    // A double quote inside a text argument is backslash-escaped within a double-quoted literal,
    // so the written format can be parsed back.
    EXPECT_EQ(ck::Predicate::format("targetMacKey == %@ AND count >= %@", {"Work \"Mac\"", 3}).predicateFormat(),
              "targetMacKey == \"Work \\\"Mac\\\"\" AND count >= 3");
    // A %@ argument and a single-quoted literal give equal predicates, and a single "=" reads the
    // same as "==".
    EXPECT_EQ(ck::Predicate::format("a == %@", {"x"}), ck::Predicate::format("a = 'x'"));
}

TEST_F(CloudKitQueryTests, SortDescriptorsOrderTheResults) {
    EXPECT_EQ(sortedNames({{"count", false}}), (std::vector<std::string>{"Echo", "delta", "gamma", "beta", "alpha"}));
    EXPECT_EQ(sortedNames({{"score", true}}), (std::vector<std::string>{"Echo", "alpha", "beta", "gamma", "delta"}));
    // Records without the key sort first ascending; ties fall back to the record name.
    EXPECT_EQ(sortedNames({{"tag", true}, {"count", false}}),
              (std::vector<std::string>{"Echo", "beta", "gamma", "delta", "alpha"}));
    // Descending by at with a limit of 2 gives 500.25 (Echo) and 400 (delta).
    EXPECT_EQ(sortedNames({{"at", false}}, 2), (std::vector<std::string>{"Echo", "delta"}));
    // creationDate is a system field, not a stored key, and sorting on it still returns all five
    // records.
    EXPECT_EQ(sortedNames({{"creationDate", true}}).size(), 5u);
}

TEST_F(CloudKitQueryTests, CursorsContinueAfterTheLastRecordReturned) {
    ck::QueryOperation first;
    first.query = ck::Query("Event", ck::Predicate(), {{"count", true}});
    first.resultsLimit = 2;
    // Sorted by count, the first page is alpha (1) and beta (2); the cursor resumes after beta's
    // position.
    const auto page1 = database.query(first);
    ASSERT_EQ(page1.records.size(), 2u);
    ASSERT_TRUE(page1.cursor.has_value());

    // A record added before the cursor's position is not returned; one after it is,
    // and nothing is returned twice.
    ck::Record early = makeRecord("Event", "event:zero");
    early.set("name", "zero");
    early.set("count", 0);
    // "zero" has count 0, so it sorts before the cursor's position and must not appear.
    database.save(early);
    ck::Record late = makeRecord("Event", "event:six");
    late.set("name", "six");
    late.set("count", 6);
    // "six" has count 6, after every seeded record, so it must appear at the end.
    database.save(late);

    std::vector<std::string> names;
    for (const auto& record : page1.records) names.push_back(*record.get("name")->asText());
    std::optional<ck::QueryCursor> cursor = page1.cursor;
    // Pages of two after the cursor: gamma and delta, then Echo and six; the loop stops when a
    // page comes back without a cursor.
    while (cursor) {
        ck::QueryOperation next;
        next.cursor = cursor;
        next.resultsLimit = 2;
        const auto page = database.query(next);
        for (const auto& record : page.records) names.push_back(*record.get("name")->asText());
        cursor = page.cursor;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma", "delta", "Echo", "six"}));
}

TEST_F(CloudKitQueryTests, QueriesNameTheirZoneAndType) {
    ck::QueryOperation missingZone;
    missingZone.query = ck::Query("Event", ck::Predicate());
    missingZone.zoneID = ck::ZoneID("Nowhere");
    // A query naming a zone that was never saved fails with zoneNotFound instead of returning no
    // records.
    EXPECT_EQ(errorCodeOf([&] { database.query(missingZone); }), ck::ErrorCode::zoneNotFound);

    ck::QueryOperation badType;
    // A record type containing ";" and a space is refused as an argument before any lookup.
    badType.query = ck::Query("Event; DROP", ck::Predicate());
    EXPECT_EQ(errorCodeOf([&] { database.query(badType); }), ck::ErrorCode::invalidArguments);

    // An operation with neither a query nor a cursor is refused.
    ck::QueryOperation nothing;
    EXPECT_EQ(errorCodeOf([&] { database.query(nothing); }), ck::ErrorCode::invalidArguments);

    ck::QueryOperation withKeys;
    withKeys.query = ck::Query("Event", ck::Predicate::format("name == %@", {"alpha"}));
    withKeys.desiredKeys = std::vector<std::string>{"count"};
    const auto page = database.query(withKeys);
    ASSERT_EQ(page.records.size(), 1u);
    // Only count comes back, although the predicate matched on name; desiredKeys limits the
    // returned fields, not the fields the predicate can test.
    EXPECT_EQ(page.records[0].allKeys(), std::vector<std::string>{"count"});
}

}  // namespace cloud_kit_query_tests
} // namespace brinkvault::cloudkittest
