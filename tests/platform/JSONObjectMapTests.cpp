/*
 * Checks the object type behind JSONValue at sizes on both sides of its index threshold. Parsed
 * members must be written back in read order, and a repeated key must keep its first position but
 * take its last value. Lookups must stay right after erasing, copying, appending and clearing, and
 * std::map fields must round-trip byte for byte through the encoder and decoder. Each test runs
 * every size in objectSizes, so the scan path and the indexed path get the same checks.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/JSON.h"

namespace json_object_map_tests {

using namespace brinkvault::platform;

// Object sizes on both sides of the point where lookups switch from a scan to the index.
constexpr std::size_t objectSizes[] = {1, JSONValue::object_t::indexThreshold - 1, JSONValue::object_t::indexThreshold,
                                       JSONValue::object_t::indexThreshold + 1, 300};

// keyAt(12) is "k12"; the keys of one size are all distinct, and keyAt(count) is never among them,
// so tests use it as a missing key.
std::string keyAt(std::size_t index) { return "k" + std::to_string(index); }

// {"k<n-1>":n-1,…,"k0":0}: written against sorted order, so order loss shows in the bytes.
std::string descendingObjectText(std::size_t count) {
    std::string text = "{";
    // The post-decrement in the condition counts down from count-1 to 0 without wrapping the
    // unsigned index. Count 3 gives {"k2":2,"k1":1,"k0":0}, with a comma after every member but
    // the last.
    for (std::size_t index = count; index-- > 0;) {
        text += "\"" + keyAt(index) + "\":" + std::to_string(index);
        if (index > 0) text += ",";
    }
    return text + "}";
}

struct Counts {
    std::map<std::string, int> values;

    void encode(JSONEncodingContainer& container) const { container.encode("values", values); }
    static Counts decode(const JSONDecodingContainer& container) {
        return Counts{container.decode<std::map<std::string, int>>("values")};
    }
};

TEST(JSONObjectMapTests, ParsedObjectsWriteBackInReadOrder) {
    for (const std::size_t count : objectSizes) {
        const std::string text = descendingObjectText(count);
        const JSONValue parsed = JSONDecoder::parse(text);
        // The serialized bytes must equal the input exactly, which holds only if members are
        // written in the order they were read.
        EXPECT_EQ(JSONEncoder().serialize(parsed), text) << count;
        for (std::size_t index = 0; index < count; ++index) {
            ASSERT_TRUE(parsed.contains(keyAt(index))) << count << " " << index;
            EXPECT_EQ(parsed.at(keyAt(index)).get<std::size_t>(), index) << count;
        }
        // keyAt(count) was never written, so this checks a miss as well as the hits above.
        EXPECT_FALSE(parsed.contains("k" + std::to_string(count))) << count;
    }
}

TEST(JSONObjectMapTests, RepeatedKeysKeepTheFirstPlaceAndTheLastValue) {
    for (const std::size_t count : objectSizes) {
        std::string text = descendingObjectText(count);
        // Inserts before the closing brace, giving the first key, keyAt(count-1), a second value
        // -1 and k0 a second value -2. With count 1 both are k0, so the text is
        // {"k0":0,"k0":-1,"k0":-2}.
        text.insert(text.size() - 1, ",\"" + keyAt(count - 1) + "\":-1,\"" + keyAt(0) + "\":-2");
        const JSONValue parsed = JSONDecoder::parse(text);
        // Duplicates replace rather than add, so the size stays count and the first member is
        // still the key that opened the text.
        ASSERT_EQ(parsed.size(), count) << count;
        EXPECT_EQ(parsed.begin().key(), keyAt(count - 1)) << count;
        EXPECT_EQ(parsed.at(keyAt(0)).get<int>(), -2) << count;
        // Skipped for count 1, where keyAt(count-1) is k0 and its last value is -2, not -1.
        if (count > 1) {
            EXPECT_EQ(parsed.at(keyAt(count - 1)).get<int>(), -1) << count;
        }
    }
}

TEST(JSONObjectMapTests, LookupsStayRightAfterRemovalsCopiesAndAppends) {
    for (const std::size_t count : objectSizes) {
        JSONValue object = JSONDecoder::parse(descendingObjectText(count));
        // The middle key; count 1 gives 0, so there the only member is erased.
        const std::size_t removed = count / 2;
        ASSERT_EQ(object.erase(keyAt(removed)), 1u) << count;
        EXPECT_FALSE(object.contains(keyAt(removed))) << count;
        // The copy must be independent: re-adding the erased key puts it at the copy's end, and
        // "new" added to the original must not appear in the copy.
        JSONValue copy = object;
        copy[keyAt(removed)] = "back";
        object["new"] = true;
        for (std::size_t index = 0; index < count; ++index) {
            if (index == removed) continue;
            ASSERT_TRUE(object.contains(keyAt(index))) << count << " " << index;
            EXPECT_EQ(object.at(keyAt(index)).get<std::size_t>(), index) << count;
            EXPECT_EQ(copy.at(keyAt(index)).get<std::size_t>(), index) << count;
        }
        EXPECT_EQ(copy.at(keyAt(removed)), "back") << count;
        EXPECT_FALSE(copy.contains("new")) << count;
        EXPECT_EQ((--object.end()).key(), "new") << count;
        EXPECT_EQ((--copy.end()).key(), keyAt(removed)) << count;
        // After clear a lookup must miss, even at sizes where the index was in use.
        object.clear();
        EXPECT_FALSE(object.contains(keyAt(0))) << count;
    }
}

TEST(JSONObjectMapTests, LargeMapsRoundTripByteForByte) {
    for (const std::size_t count : objectSizes) {
        Counts counts;
        // std::map keeps its keys in lexical order, so k10 precedes k2 whatever the insertion
        // order.
        for (std::size_t index = 0; index < count; ++index) counts.values[keyAt(index)] = int(index);
        for (const bool sorted : {false, true}) {
            JSONEncoder encoder;
            encoder.sortedKeys = sorted;
            const std::string bytes = encoder.encodeToString(counts);
            const Counts decoded = JSONDecoder().decode<Counts>(bytes);
            EXPECT_EQ(decoded.values, counts.values) << count;
            // Re-encoding the decoded map with the same settings must give the same bytes, for
            // both sortedKeys settings.
            EXPECT_EQ(encoder.encodeToString(decoded), bytes) << count;
        }
    }
}

}  // namespace json_object_map_tests
