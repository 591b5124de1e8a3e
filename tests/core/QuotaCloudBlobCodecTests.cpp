/*
 * Checks how QuotaCloudBlobCodec chooses between storing a payload as is and storing it as lzfse,
 * and checks the reverse path through decodeData and decode. The size tests pass in a fake
 * compressor that counts its calls and returns a buffer of a chosen length, so the size thresholds
 * can be tested without real compression. The other tests run the real compressor for round trips,
 * corrupt input and error wrapping. The same file also checks that hexEncodeDigestBytes turns a
 * digest into lowercase hex text that matches platform::sha256Hex.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/HexDigest.h"
#include "core/QuotaCloudBlobCodec.h"
#include "core/QuotaSnapshot.h"
#include "platform/Crypto.h"

namespace quota_cloud_blob_codec_tests {

using namespace brinkvault;
using platform::Data;
using platform::dataFromString;

// Seeds a fixed generator so the same seed always gives the same bytes, which keeps each test
// repeatable.
Data randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Data bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Repeats a short JSON-like record and cuts the result to exactly count bytes, which gives real
// lzfse plenty of repetition to compress.
Data repetitiveBytes(std::size_t count) {
    const std::string pattern = R"({"id":"claude","usedPercent":42.5,"semantic":"rollingSession"},)";
    Data bytes;
    while (bytes.size() < count) bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    bytes.resize(count);
    return bytes;
}

// Each row fixes the payload size, what the fake compressor returns and the expected result. The
// rows show the rules: the compressor runs only when the payload size is at least
// minimumCompressionBytes (1023 bytes gives no call, 1024 bytes gives one call). lzfse is kept
// only when the saving is larger than minimumSavingsBytes. For 1024 bytes, 928 saves 96 and stays
// plain, while 927 saves 97 and becomes lzfse.
TEST(QuotaCloudBlobCodecTests, SizeRulesDecideBetweenPlainAndCompressed) {
    struct Case {
        std::size_t payloadSize;
        // With nullopt the row says the payload is below the threshold; the call counter then has
        // to stay at zero.
        std::optional<std::size_t> compressedSize; // what the compressor returns; none: must not be called
        QuotaCloudBlobEncoding expectedEncoding;
        // These default to the codec's own constants. The last rows replace them with 0 or the
        // int64 extremes, so a sum such as stored plus savings must not overflow into a wrong
        // choice.
        std::int64_t minimumCompressionBytes = QuotaCloudBlobCodec::minimumCompressionBytes;
        std::int64_t minimumSavingsBytes = QuotaCloudBlobCodec::minimumSavingsBytes;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt, QuotaCloudBlobEncoding::plain},
        {1023, std::nullopt, QuotaCloudBlobEncoding::plain},
        {1024, 1024, QuotaCloudBlobEncoding::plain},
        {1024, 2000, QuotaCloudBlobEncoding::plain},
        {1024, 928, QuotaCloudBlobEncoding::plain}, // saves exactly 96
        {1024, 927, QuotaCloudBlobEncoding::lzfse},
        {10000, 9904, QuotaCloudBlobEncoding::plain},
        {10000, 9903, QuotaCloudBlobEncoding::lzfse},
        {10000, 0, QuotaCloudBlobEncoding::lzfse},
        // Thresholds are the caller's; extreme ones must neither overflow nor misfire.
        {10, 1, QuotaCloudBlobEncoding::lzfse, 0, 0},
        {10, 10, QuotaCloudBlobEncoding::plain, 0, 0},
        {5000, 1, QuotaCloudBlobEncoding::plain, 1024, std::numeric_limits<std::int64_t>::max()},
        {5000, 4999, QuotaCloudBlobEncoding::lzfse, 1024, std::numeric_limits<std::int64_t>::min()},
        {5000, std::nullopt, QuotaCloudBlobEncoding::plain, std::numeric_limits<std::int64_t>::max(), 96},
    };
    for (const Case& testCase : cases) {
        const Data payload = randomBytes(testCase.payloadSize, 7);
        int calls = 0;
        // The fake compressor checks that it gets the whole payload and returns compressedSize
        // bytes filled with 0xAB. value_or(0) is only a placeholder for rows where the compressor
        // must not run.
        const auto compressor = [&](std::span<const std::uint8_t> input) {
            ++calls;
            EXPECT_EQ(input.size(), payload.size());
            return Data(testCase.compressedSize.value_or(0), 0xAB);
        };
        const QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(
            payload, testCase.minimumCompressionBytes, testCase.minimumSavingsBytes, compressor);

        const auto label = std::to_string(testCase.payloadSize) + " -> " +
                           (testCase.compressedSize ? std::to_string(*testCase.compressedSize) : "no call");
        // This shows that encode calls the compressor at most once and skips it when the size rule
        // already means plain.
        EXPECT_EQ(calls, testCase.compressedSize ? 1 : 0) << label;
        EXPECT_EQ(blob.encoding, testCase.expectedEncoding) << label;
        EXPECT_EQ(blob.originalBytes, std::int64_t(testCase.payloadSize)) << label;
        // storedBytes always follows the bytes actually kept, whichever encoding wins.
        EXPECT_EQ(blob.storedBytes, std::int64_t(blob.data.size())) << label;
        if (testCase.expectedEncoding == QuotaCloudBlobEncoding::plain) {
            EXPECT_EQ(blob.data, payload) << label;
        } else {
            // When lzfse wins, the compressor's output is stored unchanged, so its length is the
            // stored size.
            EXPECT_EQ(blob.storedBytes, std::int64_t(*testCase.compressedSize)) << label;
        }
    }
}

// The compressor's own Error does not escape. encode turns it into a compressionFailed codec error
// whose description is fixed and does not carry the underlying message.
TEST(QuotaCloudBlobCodecTests, CompressorFailureBecomesCompressionFailed) {
    // A 4096-byte payload is above the 1024-byte threshold, so the throwing compressor is really
    // called.
    const Data payload = repetitiveBytes(4096);
    try {
        QuotaCloudBlobCodec::encode(payload, 1024, 96, [](std::span<const std::uint8_t>) -> Data {
            throw Error("buffer too small");
        });
        FAIL() << "expected compressionFailed";
    } catch (const QuotaCloudBlobCodecError& error) {
        EXPECT_EQ(error.kind(), QuotaCloudBlobCodecError::Kind::compressionFailed);
        EXPECT_EQ(error.description(), "Cloud blob compression failed.");
    }
}

// Runs the real compressor. 1023 repetitive bytes stay plain because they are below the threshold,
// and random bytes stay plain because they do not save more than 96 bytes. Every case must decode
// back to the original through the encoding's name.
TEST(QuotaCloudBlobCodecTests, RealCompressionRoundTrips) {
    struct Case {
        std::string name;
        Data payload;
        QuotaCloudBlobEncoding expectedEncoding;
    };
    const std::vector<Case> cases = {
        {"empty", {}, QuotaCloudBlobEncoding::plain},
        {"1023 repetitive bytes", repetitiveBytes(1023), QuotaCloudBlobEncoding::plain},
        {"1024 random bytes", randomBytes(1024, 1), QuotaCloudBlobEncoding::plain},
        {"1024 repetitive bytes", repetitiveBytes(1024), QuotaCloudBlobEncoding::lzfse},
        {"200 KB repetitive bytes", repetitiveBytes(200 * 1024), QuotaCloudBlobEncoding::lzfse},
        {"64 KB random bytes", randomBytes(64 * 1024, 2), QuotaCloudBlobEncoding::plain},
    };
    for (const Case& testCase : cases) {
        const QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(testCase.payload);
        EXPECT_EQ(blob.encoding, testCase.expectedEncoding) << testCase.name;
        EXPECT_EQ(blob.originalBytes, std::int64_t(testCase.payload.size())) << testCase.name;
        EXPECT_EQ(blob.storedBytes, std::int64_t(blob.data.size())) << testCase.name;
        if (blob.encoding == QuotaCloudBlobEncoding::lzfse) {
            // This repeats the default savings rule: an lzfse result must be more than 96 bytes
            // smaller than the payload.
            EXPECT_LT(blob.storedBytes + 96, blob.originalBytes) << testCase.name;
        }
        EXPECT_EQ(QuotaCloudBlobCodec::decodeData(blob.data, toString(blob.encoding)), testCase.payload)
            << testCase.name;
    }
}

// Anything other than the exact name "lzfse" counts as not compressed, including nullopt, other
// cases, padding and unknown names. decodeData returns those bytes unchanged instead of failing.
TEST(QuotaCloudBlobCodecTests, OnlyTheExactNameLzfseDecompresses) {
    const Data payload = repetitiveBytes(8192);
    const QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(payload);
    ASSERT_EQ(blob.encoding, QuotaCloudBlobEncoding::lzfse);

    const std::vector<std::optional<std::string_view>> unchangedNames = {
        std::nullopt, "plain", "", "LZFSE", "Lzfse", " lzfse", "lzfse ", "zlib",
    };
    for (const auto& name : unchangedNames) {
        EXPECT_EQ(QuotaCloudBlobCodec::decodeData(blob.data, name), blob.data) << name.value_or("(none)");
    }
    EXPECT_EQ(QuotaCloudBlobCodec::decodeData(blob.data, "lzfse"), payload);
}

// Covers bytes that are not lzfse at all, a stream cut in half and an empty buffer. Each one must
// throw decompressionFailed with a fixed prefix, a nonempty detail after it and a non-null
// underlying error.
TEST(QuotaCloudBlobCodecTests, CorruptCompressedBytesFailWithTheUnderlyingError) {
    const Data payload = repetitiveBytes(8192);
    Data truncated = QuotaCloudBlobCodec::encode(payload).data;
    truncated.resize(truncated.size() / 2);
    const std::vector<Data> corruptInputs = {dataFromString("not lzfse at all"), truncated, {}};
    for (const Data& corrupt : corruptInputs) {
        try {
            QuotaCloudBlobCodec::decodeData(corrupt, "lzfse");
            ADD_FAILURE() << "expected decompressionFailed for " << corrupt.size() << " bytes";
        } catch (const QuotaCloudBlobCodecError& error) {
            EXPECT_EQ(error.kind(), QuotaCloudBlobCodecError::Kind::decompressionFailed);
            // rfind with start position 0 can only match at index 0, so comparing the result to 0
            // checks that the description starts with the prefix.
            EXPECT_EQ(error.description().rfind("Cloud blob decompression failed: ", 0), 0u) << error.description();
            EXPECT_GT(error.description().size(), std::string("Cloud blob decompression failed: ").size());
            EXPECT_TRUE(error.underlyingError() != nullptr);
        }
    }
}

// Twenty providers make the encoded snapshot JSON large and repetitive enough to be stored as
// lzfse; the ASSERT stops the test if that stops being true. decode first undoes the encoding and
// then runs the given decoder.
TEST(QuotaCloudBlobCodecTests, DecodeReadsValuesAndPassesDecoderErrorsOn) {
    std::vector<ProviderQuota> providers;
    for (int index = 0; index < 20; ++index) {
        const std::string number = std::to_string(index);
        providers.emplace_back(std::string("p").append(number), std::string("Provider ").append(number), "model",
                               std::nullopt,
                               std::nullopt, 1.5, std::vector<QuotaWindow>{}, QuotaProviderStrategy::multiWindow,
                               std::nullopt, std::nullopt);
    }
    const QuotaSnapshot snapshot(1, platform::Date(1000), std::nullopt, providers);
    const Data json = platform::JSONEncoder().encode(snapshot);
    const QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(json);
    ASSERT_EQ(blob.encoding, QuotaCloudBlobEncoding::lzfse);

    const platform::JSONDecoder decoder;
    const auto decoded = QuotaCloudBlobCodec::decode<QuotaSnapshot>(blob.data, "lzfse", decoder);
    EXPECT_EQ(platform::JSONEncoder().encode(decoded), json);
    // With no encoding name, the JSON is decoded as is, without trying to decompress it.
    const auto plain = QuotaCloudBlobCodec::decode<QuotaSnapshot>(json, std::nullopt, decoder);
    EXPECT_EQ(plain.providers.size(), 20u);

    // A decoder failure is the decoder's own error, not the codec's.
    EXPECT_THROW(QuotaCloudBlobCodec::decode<QuotaSnapshot>(dataFromString("{}"), "plain", decoder),
                 platform::DecodingError);
    // Here decompression fails before the decoder runs, so the codec's own error is the one
    // thrown.
    EXPECT_THROW(QuotaCloudBlobCodec::decode<QuotaSnapshot>(dataFromString("junk"), "lzfse", decoder),
                 QuotaCloudBlobCodecError);
}

// Only the exact lowercase names parse, and toString gives back the text that was parsed. The JSON
// check shows that the enum is written as its name string.
TEST(QuotaCloudBlobCodecTests, EncodingNamesAreExact) {
    struct Case {
        std::string text;
        std::optional<QuotaCloudBlobEncoding> expected;
    };
    const std::vector<Case> cases = {
        {"plain", QuotaCloudBlobEncoding::plain}, {"lzfse", QuotaCloudBlobEncoding::lzfse},
        {"LZFSE", std::nullopt},                 {"Plain", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& testCase : cases) {
        QuotaCloudBlobEncoding encoding = QuotaCloudBlobEncoding::plain;
        const bool parsed = fromString(testCase.text, encoding);
        EXPECT_EQ(parsed, testCase.expected.has_value()) << testCase.text;
        if (parsed) {
            EXPECT_EQ(encoding, *testCase.expected);
            EXPECT_EQ(toString(encoding), testCase.text);
        }
    }
    EXPECT_EQ(platform::JSONEncoder().encodeToString(std::vector{QuotaCloudBlobEncoding::lzfse}), R"(["lzfse"])");
}

// hexEncodeDigestBytes returns one two-character lowercase string per digest byte, in order, so
// joining them gives the usual 64-character hex form.
TEST(HexDigestTests, EachByteBecomesTwoLowercaseDigits) {
    // SHA-256 of "abc".
    const std::array<std::uint8_t, 32> digest = {
        0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
        0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad,
    };
    const std::vector<std::string> texts = hexEncodeDigestBytes(digest);
    ASSERT_EQ(texts.size(), 32u);
    EXPECT_EQ(texts[1], "78");
    EXPECT_EQ(texts[5], "01"); // zero-padded
    std::string joined;
    for (const auto& text : texts) joined += text;
    EXPECT_EQ(joined, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Includes an empty input and an all-0xFF input. Each joined result must be 64 lowercase hex
// characters and equal the platform's own hex digest.
TEST(HexDigestTests, JoinedTextIsTheLowercaseSHA256OfAnyInput) {
    const std::vector<Data> inputs = {{}, dataFromString("abc"), randomBytes(1000, 3), Data(64, 0xFF)};
    for (const Data& input : inputs) {
        std::string joined;
        for (const auto& text : hexEncodeDigestBytes(platform::sha256(input))) joined += text;
        EXPECT_EQ(joined.size(), 64u);
        EXPECT_EQ(joined.find_first_not_of("0123456789abcdef"), std::string::npos) << joined;
        EXPECT_EQ(joined, platform::sha256Hex(input));
    }
}

}  // namespace quota_cloud_blob_codec_tests
