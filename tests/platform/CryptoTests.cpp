/*
 * Checks the SHA-256 helpers against fixed digests through three entry points, and checks that
 * randomUUID returns canonical version-4 text in upper case with no repeats in 200 draws.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Crypto.h"
#include "platform/Data.h"

namespace crypto_tests {

using namespace brinkvault::platform;

TEST(CryptoTests, SHA256MatchesKnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto& testCase : cases) {
        // The std::string, Data and raw-digest-then-hex routes must agree on every input,
        // including the empty one and a million bytes.
        EXPECT_EQ(sha256Hex(testCase.input), testCase.digest) << testCase.input.substr(0, 16);
        EXPECT_EQ(sha256Hex(dataFromString(testCase.input)), testCase.digest);
        EXPECT_EQ(hexString(sha256(testCase.input)), testCase.digest);
    }
    // The raw digest is bytes, so its first and last entries compare against the hex string's
    // first and last two digits as numbers.
    const auto digest = sha256(std::string_view("abc"));
    EXPECT_EQ(digest.front(), 0xba);
    EXPECT_EQ(digest.back(), 0xad);
}

TEST(CryptoTests, RandomUUIDsAreVersion4InUpperCaseCanonicalForm) {
    std::set<std::string> seen;
    for (int round = 0; round < 200; ++round) {
        const std::string uuid = randomUUID();
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (std::size_t index = 0; index < uuid.size(); ++index) {
            const char c = uuid[index];
            // Dashes at 8, 13, 18 and 23 give groups of 8-4-4-4-12 hex digits. Index 14 holds the
            // version and index 19 the variant, which must be 8, 9, A or B.
            if (index == 8 || index == 13 || index == 18 || index == 23) {
                EXPECT_EQ(c, '-') << uuid;
            } else {
                EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << uuid;
            }
        }
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace crypto_tests
