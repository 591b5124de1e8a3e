#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "platform/compression/LZFSE.h"
#include "platform/compression/LZFSEBlock.h"
#include "platform/compression/MatchFinder.h"

namespace lzfse_tests {

using namespace brinkvault::platform;
using namespace brinkvault::platform::compression;

Data readFixture(const std::string& name) { return brinkvault::testsupport::readFixture("lzfse/" + name); }

const std::vector<std::string> kFixtures{"tiny",        "short-text", "json-small", "json-lzvn",
                                         "json-medium", "random-5000", "mixed",     "json-large",
                                         "zeros-1m",    "text-400k",   "text-2m"};

std::uint32_t u32At(const Data& bytes, std::size_t offset) {
    return lzfse::readU32(bytes.data() + offset);
}

// The blocks of a stream we wrote, checked against what other decoders demand of an encoder
// beyond what ours enforces: literal counts padded to four, the eight zero bytes that open
// every triple payload, tables summing exactly to their state counts, LZVN blocks never empty.
std::vector<std::string> blockKindsOfOwnStream(const Data& stream) {
    std::vector<std::string> kinds;
    std::size_t offset = 0;
    while (offset + 4 <= stream.size()) {
        const std::uint32_t magic = u32At(stream, offset);
        kinds.emplace_back(reinterpret_cast<const char*>(stream.data() + offset), 4);
        if (magic == lzfse::kMagicEndOfStream) {
            EXPECT_EQ(offset + 4, stream.size()) << "bytes after the end of stream";
            return kinds;
        }
        if (magic == lzfse::kMagicRaw) {
            offset += 8 + u32At(stream, offset + 4);
        } else if (magic == lzfse::kMagicLZVN) {
            EXPECT_GT(u32At(stream, offset + 4), 0u);
            offset += 12 + u32At(stream, offset + 8);
        } else if (magic == lzfse::kMagicVersion2) {
            const auto header = lzfse::readVersion2Header(std::span(stream).subspan(offset));
            EXPECT_EQ(header.literalCount % 4, 0u);
            EXPECT_EQ(fse::frequencySum(header.literalFrequencies), fse::kLiteralStates);
            EXPECT_EQ(fse::frequencySum(header.lFrequencies), fse::kLStates);
            EXPECT_EQ(fse::frequencySum(header.mFrequencies), fse::kMStates);
            EXPECT_EQ(fse::frequencySum(header.dFrequencies), fse::kDStates);
            const std::size_t lmdStart = offset + header.headerBytes + header.literalPayloadBytes;
            EXPECT_GE(header.lmdPayloadBytes, 8u);
            for (std::size_t index = 0; index < 8; ++index) EXPECT_EQ(stream[lmdStart + index], 0);
            offset += static_cast<std::size_t>(header.blockBytes());
        } else {
            ADD_FAILURE() << "unexpected block magic";
            return kinds;
        }
    }
    ADD_FAILURE() << "no end-of-stream marker";
    return kinds;
}

Data randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Data bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::string sampleText(std::size_t size) {
    static const std::vector<std::string> words{"quota", "window", "resets", "at",      "midnight", "the",
                                                "usage", "of",     "tokens", "credits", "spent",    "today",
                                                "and",   "a",      "widget", "shows",   "it",       "calmly"};
    std::mt19937 generator(7);
    std::string text;
    while (text.size() < size) {
        text += words[generator() % words.size()];
        text += generator() % 9 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

std::string sampleJSON(std::size_t records) {
    std::string json = "[";
    for (std::size_t index = 0; index < records; ++index) {
        json += index == 0 ? "\n" : ",\n";
        json += "  {\"provider\" : \"claude\", \"window\" : " + std::to_string(index % 7) +
                ", \"used\" : " + std::to_string(index * 37 % 1000) + ", \"resetsAt\" : \"2026-12-" +
                std::to_string(10 + index % 20) + "T10:00:00Z\"}";
    }
    return json + "\n]\n";
}

// A long run whose repeats reach further back than an LZFSE distance can.
Data farRepeats() {
    const Data chunk = randomBytes(300'000, 11);
    Data bytes = chunk;
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

Data repeated(std::string_view pattern, std::size_t size) {
    Data bytes;
    while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(pattern[bytes.size() % pattern.size()]));
    return bytes;
}

TEST(LZFSETests, EveryReferenceStreamDecodesToItsOriginal) {
    for (const std::string& name : kFixtures) {
        const Data original = readFixture(name + ".bin");
        const Data stream = readFixture(name + ".lzfse");
        EXPECT_EQ(decompress(stream), original) << name;
    }
}

TEST(LZFSETests, EveryReferenceOriginalRoundTripsThroughOurEncoder) {
    for (const std::string& name : kFixtures) {
        const Data original = readFixture(name + ".bin");
        const Data stream = compress(original);
        blockKindsOfOwnStream(stream);
        EXPECT_EQ(decompress(stream), original) << name;
    }
}

// Compressing must pay off about as well as the reference encoder does on the same data.
TEST(LZFSETests, CompressesAboutAsWellAsTheReferenceEncoder) {
    for (const std::string& name : kFixtures) {
        const Data original = readFixture(name + ".bin");
        const Data reference = readFixture(name + ".lzfse");
        const std::size_t ours = compress(original).size();
        // The reference keeps incompressible data coded; we store it raw when that is smaller.
        EXPECT_LE(ours, std::min(reference.size(), original.size() + 12) * 102 / 100 + 8) << name;
    }
}

TEST(LZFSETests, GeneratedInputsRoundTripInTheExpectedBlockKinds) {
    struct Case {
        std::string name;
        Data input;
        std::vector<std::string> kinds; // empty: any mix
    };
    std::vector<Case> cases{
        {"empty", {}, {"bvx-", "bvx$"}},
        {"one byte", {0x42}, {"bvx-", "bvx$"}},
        {"7 bytes", dataFromString("abcabca"), {"bvx-", "bvx$"}},
        // An LZVN payload ends with an 8-byte opcode, so only a little longer input gains from it.
        {"8 bytes", dataFromString("abababab"), {"bvx-", "bvx$"}},
        {"9 bytes", dataFromString("aaaaaaaaa"), {"bvx-", "bvx$"}},
        {"64 repeating bytes", repeated("abc", 64), {"bvxn", "bvx$"}},
        {"random 100", randomBytes(100, 1), {"bvx-", "bvx$"}},
        {"random 4095", randomBytes(4095, 2), {"bvx-", "bvx$"}},
        {"random 4096", randomBytes(4096, 3), {"bvx-", "bvx$"}},
        {"random 65536", randomBytes(65536, 4), {}},
        {"random 1 MiB", randomBytes(1 << 20, 5), {}},
        {"text 4095", dataFromString(sampleText(4095)), {"bvxn", "bvx$"}},
        {"text 4096", dataFromString(sampleText(4096)), {"bvx2", "bvx$"}},
        {"text 300 k", dataFromString(sampleText(300'000)), {}},
        {"json", dataFromString(sampleJSON(3000)), {}},
        {"json small", dataFromString(sampleJSON(10)), {"bvxn", "bvx$"}},
        {"zero run 3000", Data(3000, 0), {"bvxn", "bvx$"}},
        {"zero run 5 MiB", Data(5 << 20, 0), {}},
        {"two-byte pattern", repeated("ab", 100'000), {}},
        {"seven-byte pattern", repeated("abcdefg", 50'000), {}},
        {"repeats beyond the window", farRepeats(), {}},
        // The random half is stored raw; its repeat is coded as matches into that raw block.
        {"random data, then again", [] {
             const Data half = randomBytes(50'000, 12);
             Data bytes = half;
             bytes.insert(bytes.end(), half.begin(), half.end());
             return bytes;
         }(), {"bvx-", "bvx2", "bvx$"}},
        {"long literal runs between matches", [] {
             Data bytes = randomBytes(20'000, 9);
             for (std::size_t at = 1000; at + 64 < bytes.size(); at += 1000) {
                 std::copy(bytes.begin(), bytes.begin() + 64, bytes.begin() + static_cast<std::ptrdiff_t>(at));
             }
             return bytes;
         }(), {}},
    };
    // Repeats in the last bytes, where too few bytes are left to hash the usual key.
    for (std::size_t extra = 0; extra <= 9; ++extra) {
        Data bytes = dataFromString(sampleText(4096 + extra));
        std::copy(bytes.begin(), bytes.begin() + 12, bytes.end() - 12);
        cases.push_back({"repeat at the very end, +" + std::to_string(extra), bytes, {}});
    }
    for (const Case& testCase : cases) {
        const Data stream = compress(testCase.input);
        const std::vector<std::string> kinds = blockKindsOfOwnStream(stream);
        if (!testCase.kinds.empty()) {
            EXPECT_EQ(kinds, testCase.kinds) << testCase.name;
        }
        EXPECT_EQ(decompress(stream), testCase.input) << testCase.name;
    }
}

// Incompressible stretches are searched ever more sparsely; the search must tighten again
// as soon as matches turn up, or what follows would be stored raw too.
TEST(LZFSETests, IncompressibleDataIsStoredRawWithoutSlowingWhatFollows) {
    const Data noise = randomBytes(1 << 20, 21);
    const Data noiseStream = compress(noise);
    const std::vector<std::string> kinds = blockKindsOfOwnStream(noiseStream);
    ASSERT_GE(kinds.size(), 2u);
    for (std::size_t index = 0; index + 1 < kinds.size(); ++index) EXPECT_EQ(kinds[index], "bvx-") << index;
    EXPECT_EQ(noiseStream.size(), noise.size() + 8 * (kinds.size() - 1) + 4);
    EXPECT_EQ(decompress(noiseStream), noise);

    // 200,000 bytes of noise, then something that compresses: it must cost about what it
    // costs alone (the block that holds the seam codes some noise with it), and a repeat of
    // the noise's head almost nothing.
    struct Case {
        const char* name;
        Data compressible;
        std::size_t mostBytesAfterTheNoise;
    };
    const Data text = dataFromString(sampleText(300'000));
    const Data json = dataFromString(sampleJSON(3000));
    const std::vector<Case> cases{
        {"text", text, compress(text).size() * 5 / 4 + 256},
        {"json", json, compress(json).size() * 5 / 4 + 256},
        {"noise again", Data(noise.begin(), noise.begin() + 100'000), 1000},
    };
    for (const Case& testCase : cases) {
        Data input(noise.begin(), noise.begin() + 200'000);
        input.insert(input.end(), testCase.compressible.begin(), testCase.compressible.end());
        const Data stream = compress(input);
        EXPECT_EQ(decompress(stream), input) << testCase.name;
        EXPECT_LE(stream.size(), 200'000 + testCase.mostBytesAfterTheNoise) << testCase.name;
    }
}

// With room to look at every candidate, the search must return a true copy scoring at least
// as well as the best earlier position sharing the hashed bytes: a walk that skipped or
// misordered candidates would still round-trip, only compress worse.
TEST(LZFSETests, MatchSearchSeesEveryCandidateWithinItsDepth) {
    const Data text = dataFromString(sampleText(3000) + sampleJSON(20));
    for (const unsigned hashBytes : {4u, 6u}) {
        ParseSettings settings{4096, 4, 12, 1000, 1u << 20};
        settings.hashBytes = hashBytes;
        MatchFinder finder(text, settings);
        const std::size_t last = text.size() - 8; // every position here hashes its full key
        for (std::size_t position = 0; position < last; ++position) {
            const Match found = finder.findAndInsert(position, 0, settings.chainDepth);
            int bestScore = 0;
            const std::size_t nearest = position > settings.maxDistance ? position - settings.maxDistance : 0;
            for (std::size_t source = nearest; source < position; ++source) {
                if (!std::equal(text.begin() + static_cast<std::ptrdiff_t>(source),
                                text.begin() + static_cast<std::ptrdiff_t>(source + hashBytes),
                                text.begin() + static_cast<std::ptrdiff_t>(position))) {
                    continue;
                }
                std::uint32_t length = 0;
                while (position + length < text.size() && text[source + length] == text[position + length]) ++length;
                const Match candidate{length, static_cast<std::uint32_t>(position - source)};
                bestScore = std::max(bestScore, MatchFinder::score(candidate, 0));
            }
            EXPECT_GE(MatchFinder::score(found, 0), bestScore) << "hash bytes " << hashBytes << ", position " << position;
            if (found.length == 0) continue;
            ASSERT_LE(found.distance, position);
            ASSERT_LE(position + found.length, text.size());
            EXPECT_TRUE(std::equal(text.begin() + static_cast<std::ptrdiff_t>(position - found.distance),
                                   text.begin() + static_cast<std::ptrdiff_t>(position - found.distance + found.length),
                                   text.begin() + static_cast<std::ptrdiff_t>(position)))
                << "position " << position;
        }
    }
}

TEST(LZFSETests, LargeInputsSpanManyBlocksAndStayCompact) {
    const Data text = dataFromString(sampleText(3'000'000));
    const Data stream = compress(text);
    const std::vector<std::string> kinds = blockKindsOfOwnStream(stream);
    EXPECT_GT(kinds.size(), 3u);
    EXPECT_LT(stream.size(), text.size() / 3);
    EXPECT_EQ(decompress(stream), text);
}

}  // namespace lzfse_tests
