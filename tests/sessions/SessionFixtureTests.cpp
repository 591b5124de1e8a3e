/*
 * Checks that session records decode from JSON fixtures and encode back to exactly the same bytes,
 * in each date form a fixture exists in. `expectRoundTrip` drives every check. For each `Form` it
 * reads `<name>.<suffix>.json`, decodes it with that form's date strategy, re-encodes it with
 * `compactEncoder` using the same dates and key sorting, and compares the text. It then hands the
 * re-decoded value to a comparator. Types with equality are checked by `==` and `std::hash`; the
 * others are checked by comparing their encoded bytes. A second test compares the two date forms
 * of one descriptor and checks that a reader with the wrong date strategy throws.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionCatalogPatch.h"
#include "sessions/QuotaSessionMessageVisibility.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "sessions/QuotaSessionTranscriptShardManifest.h"
#include "support/Fixtures.h"

namespace session_fixture_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::DateCodingStrategy;

// One variant of a fixture. `suffix` selects the file, `dates` is used both to decode and to
// re-encode, and `sortedKeys` goes to `compactEncoder`, so it must match the key order in the
// fixture.
struct Form {
    std::string suffix;
    DateCodingStrategy dates;
    bool sortedKeys;
};

// Each dated record is checked twice, for example `descriptor.reference-date.json` with unsorted
// keys and `descriptor.iso8601.json` with sorted keys.
const std::vector<Form> datedForms{{"reference-date", DateCodingStrategy::deferredToDate, false},
                                   {"iso8601", DateCodingStrategy::iso8601, true}};

// The fixture bytes are copied unchanged into a string, so the `EXPECT_EQ` against the re-encoded
// text compares exact bytes. Names are resolved under `sessions/`.
std::string fixtureText(const std::string& name) {
    const auto bytes = readFixture("sessions/" + name);
    return std::string(bytes.begin(), bytes.end());
}

// Decodes the fixture, encodes it again with the writer's settings and expects the
// same bytes; then decodes those bytes and hands both values to `compare`.
template <typename Record, typename Compare>
void expectRoundTrip(const std::string& name, const std::vector<Form>& forms, Compare compare) {
    for (const auto& form : forms) {
        const std::string file = name + "." + form.suffix + ".json";
        const std::string original = fixtureText(file);
        platform::JSONDecoder decoder;
        decoder.dateDecodingStrategy = form.dates;
        const auto record = decoder.decode<Record>(original);
        // The encoder has to use the same date strategy and key order as the fixture. Otherwise
        // equal values would still produce different bytes and the byte check would fail.
        const std::string reencoded = compactEncoder(form.dates, form.sortedKeys).encodeToString(record);
        EXPECT_EQ(reencoded, original) << file;
        // This runs even when the byte check above failed, so a difference in values is reported
        // alongside a difference in formatting.
        compare(decoder.decode<Record>(reencoded), record);
    }
}

// Defaults to both dated forms. The record type needs `operator==` and a `std::hash`
// specialisation.
template <typename Record>
void expectEqualRoundTrip(const std::string& name, const std::vector<Form>& forms = datedForms) {
    expectRoundTrip<Record>(name, forms, [&](const Record& again, const Record& first) {
        EXPECT_EQ(again, first) << name;
        // Equal values must also hash equally, so this catches a hash that reads a field the
        // equality ignores.
        EXPECT_EQ(std::hash<Record>{}(again), std::hash<Record>{}(first)) << name;
    });
}

// Envelopes, catalogs and patches have no equality: their bytes are compared instead.
template <typename Record>
void expectByteRoundTrip(const std::string& name) {
    // Here `encoded` is the test-support encoder, not the form's encoder, so both values are
    // written under the same settings before comparing.
    expectRoundTrip<Record>(name, datedForms, [&](const Record& again, const Record& first) {
        EXPECT_EQ(encoded(again), encoded(first)) << name;
    });
}

TEST(SessionFixtureTests, RecordsRoundTripByteForByte) {
    expectEqualRoundTrip<QuotaSessionDescriptor>("descriptor");
    expectEqualRoundTrip<QuotaSessionDescriptor>("descriptor-minimal");
    expectEqualRoundTrip<QuotaSessionTranscriptBundle>("bundle");
    expectEqualRoundTrip<QuotaSessionTranscriptSummary>("summary");
    expectEqualRoundTrip<QuotaSessionTranscriptShardManifest>("manifest");
    // Visibility records have a single undated form, so only `visibility.plain.json` is read, with
    // deferred dates and unsorted keys.
    expectEqualRoundTrip<QuotaSessionMessageVisibility>("visibility", {{"plain", DateCodingStrategy::deferredToDate, false}});
    expectByteRoundTrip<QuotaSessionTranscriptEnvelope>("envelope");
    expectByteRoundTrip<QuotaSessionCatalog>("catalog");
    expectByteRoundTrip<QuotaSessionCatalogPatch>("patch");
}

TEST(SessionFixtureTests, DateFormsAgreeToTheSecond) {
    platform::JSONDecoder numbers;
    platform::JSONDecoder iso;
    iso.dateDecodingStrategy = DateCodingStrategy::iso8601;
    const auto fromNumbers = numbers.decode<QuotaSessionDescriptor>(fixtureText("descriptor.reference-date.json"));
    const auto fromText = iso.decode<QuotaSessionDescriptor>(fixtureText("descriptor.iso8601.json"));
    // `ASSERT` stops the test here, because both `endedAt` values are dereferenced below.
    ASSERT_TRUE(fromNumbers.endedAt && fromText.endedAt);
    // The ISO text carries whole seconds only, so the numeric form is floored before comparing;
    // for example, 12.75 and 12 would agree.
    EXPECT_EQ(std::floor(fromNumbers.endedAt->timeIntervalSinceReferenceDate()),
              fromText.endedAt->timeIntervalSinceReferenceDate());
    EXPECT_EQ(fromNumbers.topModels, fromText.topModels);

    const auto patch = numbers.decode<QuotaSessionCatalogPatch>(fixtureText("patch.reference-date.json"));
    // The largest `uint64` cannot be held exactly by a double, so this passes only if the decoder
    // reads the integer exactly.
    EXPECT_EQ(patch.patchVersion, std::numeric_limits<std::uint64_t>::max());
    // A reader must use the writer's date form.
    EXPECT_THROW(iso.decode<QuotaSessionDescriptor>(fixtureText("descriptor.reference-date.json")),
                 platform::DecodingError);
}

}  // namespace session_fixture_tests
