/*
 * Checks that two decoding routes for a stored quota snapshot agree: decoding straight from JSON
 * text, and decoding a parsed JSON tree. Fixtures from the test data directory and many variants
 * of them are fed to both routes under two date strategies. Each outcome is flattened to one
 * string, so values and errors compare alike. The variants remove or replace every value in the
 * tree, and are followed by text-only cases that a tree cannot hold.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "platform/JSON.h"

namespace quota_snapshot_decoding_tests {

using namespace brinkvault;
using platform::DateCodingStrategy;
using platform::JSONValue;

std::string readFile(const std::string& path) {
    // A path that cannot be read yields an empty string, which the test rejects before a fixture
    // is used.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// The snapshot re-encoded, or the error's kind, path and words.
std::string outcome(const std::function<QuotaSnapshot()>& decode) {
    platform::JSONEncoder encoder;
    // Sorted keys make the re-encoded text independent of member order, so two equal snapshots
    // give equal strings.
    encoder.sortedKeys = true;
    try {
        return "value " + encoder.encodeToString(decode());
    } catch (const platform::DecodingError& error) {
        return "error " + std::to_string(int(error.kind())) + " at " + error.codingPath() + ": " +
               error.description();
    }
}

// Stored snapshots are read through the tape; the tree decoder is the reference.
void expectSameDecoding(const std::string& text) {
    // Both routes use the same strategy on each pass, so any difference is in the route, not in
    // the date setting.
    for (const DateCodingStrategy strategy : {DateCodingStrategy::iso8601, DateCodingStrategy::deferredToDate}) {
        SCOPED_TRACE(text);
        platform::JSONDecoder decoder;
        decoder.dateDecodingStrategy = strategy;
        const std::string viaTape = outcome([&] { return decoder.decode<QuotaSnapshot>(text); });
        const std::string viaTree = outcome([&] {
            return platform::decodeJSONValue<QuotaSnapshot>(platform::JSONDecoder::parse(text),
                                                            platform::JSONCodingSettings{strategy});
        });
        EXPECT_EQ(viaTape, viaTree);
    }
}

// Every value of the tree, as a JSON pointer.
void collectPointers(const JSONValue& value, const JSONValue::json_pointer& at,
                     std::vector<JSONValue::json_pointer>& pointers) {
    // Pre-order: each value's pointer is added before its members', and the root comes first as
    // the empty pointer.
    pointers.push_back(at);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) collectPointers(member, at / key, pointers);
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) collectPointers(value[index], at / index, pointers);
    }
}

TEST(QuotaSnapshotDecodingTests, TapeAndTreeAgreeOnFixturesAndTheirMutations) {
    const std::vector<std::string> fixtures = {
        readFile(std::string(BV_TEST_DATA_DIR) + "/snapshot-full.json"),
        readFile(std::string(BV_TEST_DATA_DIR) +
                 "/quota-timeline/home/GroupContainers/group.com.example.brinkvault.shared/quota-snapshot.json"),
    };
    // Missing, null, wrong types, integers out of range, unknown enumeration texts and
    // dates the ISO rules refuse, in place of every value.
    const std::vector<JSONValue> replacements = {
        nullptr, true, 1.5, 7, -1, 9223372036854775807ULL, 18446744073709551615ULL, "x", "rollingSession",
        "2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00+02:00", JSONValue::array(), JSONValue::object(),
    };
    for (const std::string& fixture : fixtures) {
        ASSERT_FALSE(fixture.empty());
        expectSameDecoding(fixture);
        const JSONValue tree = platform::JSONDecoder::parse(fixture);
        std::vector<JSONValue::json_pointer> pointers;
        collectPointers(tree, JSONValue::json_pointer(), pointers);
        for (const auto& pointer : pointers) {
            // The root has no parent to remove it from, so only its descendants are removed or
            // replaced.
            if (pointer.empty()) continue;
            JSONValue removed = tree;
            // An object loses the member by key; an array loses the element at the index held in
            // the pointer's last token.
            removed[pointer.parent_pointer()].erase(removed[pointer.parent_pointer()].is_object()
                                                        ? removed[pointer.parent_pointer()].find(pointer.back())
                                                        : removed[pointer.parent_pointer()].begin() +
                                                              std::stol(pointer.back()));
            expectSameDecoding(removed.dump());
            for (const JSONValue& replacement : replacements) {
                JSONValue mutated = tree;
                // Each replacement starts from a fresh copy of the tree, so exactly one value
                // differs from the fixture.
                mutated[pointer] = replacement;
                expectSameDecoding(mutated.dump());
            }
        }
        // Text the tree cannot show: repeated keys (the last counts), escaped keys, numbers
        // beyond 64 bits and double's range, cut texts.
        expectSameDecoding("{\"version\":\"x\"," + fixture.substr(fixture.find('{') + 1));
        expectSameDecoding("{\"version\":null," + fixture.substr(fixture.find('{') + 1));
        expectSameDecoding("{\"\\u0076ersion\":2," + fixture.substr(fixture.find('{') + 1));
        expectSameDecoding("{\"version\":18446744073709551616," + fixture.substr(fixture.find('{') + 1));
        expectSameDecoding("{\"version\":1e400," + fixture.substr(fixture.find('{') + 1));
        // Prefixes taken every 97 bytes, starting with the empty text, check that both routes fail
        // alike on cut input.
        for (std::size_t cut = 0; cut < fixture.size(); cut += 97) expectSameDecoding(fixture.substr(0, cut));
    }
}

} // namespace quota_snapshot_decoding_tests
