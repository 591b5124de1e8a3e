/*
 * Tests decompress on hand-built and fixture streams. Helpers assemble blocks byte by byte: raw
 * blocks tagged bvx-, LZVN blocks tagged bvxn, version 2 blocks built from triples, and version 1
 * blocks rewritten from version 2 headers, all closed by the bvx$ end marker; withField and putU32
 * then damage single header fields. The cases check output across blocks that share one match
 * window, the error kind each damage must raise, that every strict prefix reads as truncated, that
 * the output limit counts all blocks together, and that random damage only ends in a
 * CompressionError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "platform/compression/LZFSE.h"
#include "platform/compression/LZFSEBlock.h"

namespace lzfse_decoder_tests {

using namespace brinkvault::platform;
using namespace brinkvault::platform::compression;
using Kind = CompressionError::Kind;

// Fixtures live in an lzfse folder; each name pairs a compressed .lzfse file with its decoded
// .bin.
Data readFixture(const std::string& name) { return brinkvault::testsupport::readFixture("lzfse/" + name); }

// Each int keeps only its low 8 bits, so callers can write bytes as small integers.
Data bytesOf(std::initializer_list<int> values) {
    Data bytes;
    for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Takes left by value and appends to that copy, so chains like a + b + c build a new buffer and
// change none of their operands.
Data operator+(Data left, const Data& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Data text(std::string_view value) { return Data(value.begin(), value.end()); }

// Little-endian, low byte first: u32(0x01020304) gives 04 03 02 01.
Data u32(std::uint32_t value) {
    return bytesOf({int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF), int(value >> 24)});
}

// Overwrites in place, little-endian; offset + 4 (or + 8 in putU64) must lie inside the buffer.
void putU32(Data& bytes, std::size_t offset, std::uint32_t value) {
    for (unsigned index = 0; index < 4; ++index) bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

void putU64(Data& bytes, std::size_t offset, std::uint64_t value) {
    for (unsigned index = 0; index < 8; ++index) bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

// Replaces bits first … first + width − 1 of the little-endian u64 at `offset`.
Data withField(Data bytes, std::size_t offset, unsigned first, unsigned width, std::uint64_t value) {
    // Example: withField(medium, 24, 0, 32, 175) reads the eight bytes at 24, keeps bits 32 to 63
    // and writes 175 into bits 0 to 31; value bits beyond width are dropped by the mask. Every
    // call here keeps width below 64.
    std::uint64_t word = lzfse::readU64(bytes.data() + offset);
    const std::uint64_t mask = ((std::uint64_t{1} << width) - 1) << first;
    putU64(bytes, offset, (word & ~mask) | (value << first & mask));
    return bytes;
}

// The end-of-stream marker; the decoder ignores any bytes after it.
const Data kEnd = text("bvx$");

// A stream's blocks without its end-of-stream marker, to be continued by more blocks.
Data withoutEnd(Data stream) {
    // Drops the last four bytes, which must be the end marker.
    stream.erase(stream.end() - 4, stream.end());
    return stream;
}

Data lzvnBlock(std::uint32_t rawBytes, const Data& payload) {
    // Magic, decoded size and payload size take 4 bytes each, so the payload starts at byte 12.
    return text("bvxn") + u32(rawBytes) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// The 8 bytes that close an LZVN payload; the cases that cut one off or run literals into it
// expect corrupt.
const Data kLZVNEnd = bytesOf({0x06, 0, 0, 0, 0, 0, 0, 0});

// One version 2 block holding exactly these triples and literals.
Data version2Block(const std::vector<lzfse::Triple>& triples, std::string_view literals) {
    // Triples are literal count, match length and distance: {4, 6, 4} with "1234" gives 1234, then
    // six bytes copied from 4 back, 123412.
    Data block;
    lzfse::writeVersion2Block(triples, text(literals), block);
    return block;
}

// Every version 2 block of a stream rewritten with the equivalent fixed 772-byte header.
Data toVersion1(const Data& stream) {
    // Stops at the first block that is not version 2 and copies everything from there on
    // unchanged, later blocks and the end marker included.
    Data converted;
    std::size_t offset = 0;
    while (lzfse::readU32(stream.data() + offset) == lzfse::kMagicVersion2) {
        const auto header = lzfse::readVersion2Header(std::span(stream).subspan(offset));
        Data block(lzfse::kVersion1HeaderBytes, 0);
        // The fixed fields fill bytes 0 to 31, the literal states start at 32, the lmd bits sit at
        // 40 and the three states at 44, followed by the four frequency tables.
        putU32(block, 0, lzfse::kMagicVersion1);
        putU32(block, 4, header.rawBytes);
        // Offset 8 holds the whole payload size, literal plus lmd.
        putU32(block, 8, header.literalPayloadBytes + header.lmdPayloadBytes);
        putU32(block, 12, header.literalCount);
        putU32(block, 16, header.matchCount);
        putU32(block, 20, header.literalPayloadBytes);
        putU32(block, 24, header.lmdPayloadBytes);
        putU32(block, 28, static_cast<std::uint32_t>(header.literalBits));
        std::size_t at = 32;
        auto put16 = [&](std::uint16_t value) {
            block[at++] = static_cast<std::uint8_t>(value);
            block[at++] = static_cast<std::uint8_t>(value >> 8);
        };
        for (std::uint16_t state : header.literalStates) put16(state);
        putU32(block, 40, static_cast<std::uint32_t>(header.lmdBits));
        at = 44;
        put16(header.lState);
        put16(header.mState);
        put16(header.dState);
        for (auto value : header.lFrequencies) put16(value);
        for (auto value : header.mFrequencies) put16(value);
        for (auto value : header.dFrequencies) put16(value);
        for (auto value : header.literalFrequencies) put16(value);
        // The payload is copied unchanged from just after the version 2 header, whose length
        // headerBytes differs from block to block.
        const auto payloadStart = stream.begin() + static_cast<std::ptrdiff_t>(offset + header.headerBytes);
        block.insert(block.end(), payloadStart,
                     payloadStart + header.literalPayloadBytes + header.lmdPayloadBytes);
        converted = converted + block;
        // blockBytes() steps past header and payload to the next block.
        offset += static_cast<std::size_t>(header.blockBytes());
    }
    return converted + Data(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end());
}

// On success it returns an empty string and leaves kind untouched, so callers take an empty answer
// as acceptance.
std::string decodeError(const Data& stream, std::size_t maxOutputBytes, Kind& kind) {
    try {
        decompress(stream, maxOutputBytes);
    } catch (const CompressionError& error) {
        kind = error.kind();
        return error.description();
    }
    return "";
}

TEST(LZFSEDecoderTests, ReadsEveryBlockKindAndCopiesAcrossBlocks) {
    const Data lzvnText = text("hello hello hello hello, widget");
    const Data lzvn = withoutEnd(compress(lzvnText));
    ASSERT_EQ(lzfse::readU32(lzvn.data()), lzfse::kMagicLZVN);

    struct Case {
        std::string name;
        Data stream;
        Data expected;
    };
    // The LZVN case must give its declared 52 bytes: two 16-byte runs, hell, then 16 literals. In
    // the last stream the 31-byte text comes twice (LZVN, then a 31-byte match at distance 31),
    // xyz brings the output to 65, 1234 and a 6-byte match at distance 4 bring it to 75, and a
    // match at distance 75 copies hel from the very first byte.
    const std::vector<Case> cases{
        {"end of stream only", kEnd, {}},
        {"empty raw block", text("bvx-") + u32(0) + kEnd, {}},
        {"bytes after the end are ignored", text("bvx-") + u32(2) + text("ok") + kEnd + text("garbage"), text("ok")},
        {"several raw blocks", text("bvx-") + u32(2) + text("ab") + text("bvx-") + u32(1) + text("c") + kEnd, text("abc")},
        // Opcodes the reference encoder never writes: no-ops and the medium-distance form.
        {"LZVN with every opcode form",
         lzvnBlock(52, bytesOf({0xE5}) + text("hello") + bytesOf({0x0E, 0xA0, 0x16, 0x00, 0x16, 0x46}) + text("!") +
                           bytesOf({0xF2, 0x0F, 0x10, 0x00, 0xF0, 0x00, 0xE0, 0x00}) + text("0123456789abcdef") +
                           kLZVNEnd) +
             kEnd,
         text("hellohello!ello!hellohello!ello!hell0123456789abcdef")},
        // Matches reach back into the output of earlier blocks of other kinds.
        {"blocks of every kind sharing one window",
         lzvn + version2Block({{0, 31, 31}}, "") + text("bvx-") + u32(3) + text("xyz") +
             version2Block({{4, 6, 4}, {0, 3, 75}}, "1234") + kEnd,
         lzvnText + lzvnText + text("xyz") + text("1234123412") + text("hel")},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(decompress(testCase.stream), testCase.expected) << testCase.name;
    }
}

// The conversion keeps every payload as it is, so each fixture must still decode to its .bin.
TEST(LZFSEDecoderTests, VersionOneBlocksDecodeLikeTheirVersionTwoTwins) {
    for (const std::string name : {"json-medium", "text-400k", "zeros-1m"}) {
        const Data version1 = toVersion1(readFixture(name + ".lzfse"));
        ASSERT_EQ(lzfse::readU32(version1.data()), lzfse::kMagicVersion1);
        EXPECT_EQ(decompress(version1), readFixture(name + ".bin")) << name;
    }
}

TEST(LZFSEDecoderTests, DamagedStreamsFailWithTheirKind) {
    const Data shortText = readFixture("short-text.lzfse"); // LZVN, 135 bytes from a 61-byte payload
    const Data medium = readFixture("json-medium.lzfse");   // one version 2 block, header 174 bytes
    // The fixture decodes to 12886 bytes, so the claims of 12885 and 12887 are each one off. This
    // offset is its 174-byte header plus its 632-byte literal payload; the byte just before it is
    // the last literal byte.
    constexpr std::size_t kLiteralPayloadEnd = 174 + 632;
    // The 12-byte block header and the 4-byte end marker are cut off, leaving the 61 bytes that
    // decode to 135.
    const Data lzvnPayload(shortText.begin() + 12, shortText.end() - 4);

    struct Case {
        std::string name;
        Data stream;
        Kind kind;
    };
    // Fields as the case names place them: at offset 8, the literal count in bits 0 to 19, the
    // literal payload size in 20 to 39 and the match count in 40 to 59; at offset 24, the header
    // size in bits 0 to 31 and the states as 10-bit fields from bit 32. The 1 GiB claims expect
    // truncated or corrupt, not the output-limit error, although they pass the 64 MiB limit.
    const std::vector<Case> cases{
        {"empty input", {}, Kind::truncated},
        {"three bytes of magic", text("bvx"), Kind::truncated},
        {"unknown magic", text("bvxz") + kEnd, Kind::unknownBlock},
        {"no end-of-stream marker", Data(shortText.begin(), shortText.end() - 4), Kind::truncated},
        {"raw header cut short", text("bvx-") + bytesOf({5, 0}), Kind::truncated},
        {"raw size past the end", text("bvx-") + u32(64) + text("hello") + kEnd, Kind::truncated},
        {"20-byte raw block claiming 1 GiB", text("bvx-") + u32(1u << 30) + text("12345678") + kEnd, Kind::truncated},
        {"LZVN block claiming 1 GiB", lzvnBlock(1u << 30, kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZFSE block claiming 1 GiB", [&] { Data d = medium; putU32(d, 4, 1u << 30); return d; }(), Kind::corrupt},
        {"LZFSE block one byte short of its claim", [&] { Data d = medium; putU32(d, 4, 12887); return d; }(),
         Kind::corrupt},
        {"LZFSE block one byte over its claim", [&] { Data d = medium; putU32(d, 4, 12885); return d; }(),
         Kind::corrupt},
        {"header size one byte too large", withField(medium, 24, 0, 32, 175), Kind::corrupt},
        {"header size one byte too small", withField(medium, 24, 0, 32, 173), Kind::corrupt},
        {"header size below its fixed part", withField(medium, 24, 0, 32, 31), Kind::corrupt},
        {"header size past the end", withField(medium, 24, 0, 32, 100'000), Kind::truncated},
        {"literal payload size past the end", withField(medium, 8, 20, 20, 0xFFFFF), Kind::truncated},
        {"literal-run frequencies summing to 65", [&] { Data d = medium; d[32] = 0x97; return d; }(), Kind::corrupt},
        {"literal-run frequencies summing to 63", [&] { Data d = medium; d[32] = 0x77; return d; }(), Kind::corrupt},
        {"literal-run state 64", withField(medium, 24, 32, 10, 64), Kind::corrupt},
        {"match-length state 64", withField(medium, 24, 42, 10, 64), Kind::corrupt},
        {"distance state 256", withField(medium, 24, 52, 10, 256), Kind::corrupt},
        {"10001 matches", withField(medium, 8, 40, 20, 10001), Kind::corrupt},
        {"40004 literals", withField(medium, 8, 0, 20, 40004), Kind::corrupt},
        {"literal padding bits set", [&] { Data d = medium; d[kLiteralPayloadEnd - 1] |= 0x80; return d; }(),
         Kind::corrupt},
        {"more matches than the block's bytes", withField(medium, 8, 40, 20, 2000), Kind::corrupt},
        {"more literals than their payload holds", withField(medium, 8, 0, 20, 4000), Kind::corrupt},
        {"more matches than their payload holds", [] {
             // One match whose distance costs a single bit; without the zero prefix the
             // second match claimed below must read before the payload start.
             Data block = version2Block({{0, 4, 4}}, "");
             // The raw block abcd before it gives a 4-byte window, so distance 4 is valid. Cutting
             // 8 bytes at the lmd start and shrinking the lmd size by 8 keeps the block
             // consistent, then two matches and 8 decoded bytes are claimed, so only the payload's
             // shortage can fail.
             const auto header = lzfse::readVersion2Header(block);
             const std::size_t lmdStart = header.headerBytes + header.literalPayloadBytes;
             block.erase(block.begin() + static_cast<std::ptrdiff_t>(lmdStart),
                         block.begin() + static_cast<std::ptrdiff_t>(lmdStart + 8));
             block = withField(block, 16, 40, 20, header.lmdPayloadBytes - 8);
             block = withField(block, 8, 40, 20, 2);
             putU32(block, 4, 8);
             return text("bvx-") + u32(4) + text("abcd") + block + kEnd;
         }(), Kind::corrupt},
        {"first triple reusing a distance", version2Block({{4, 4, 0}}, "abcd") + kEnd, Kind::corrupt},
        {"distance past the start of the output", version2Block({{4, 4, 5}}, "abcd") + kEnd, Kind::corrupt},
        {"more literals used than the block holds", [] {
             // A valid one-triple block whose literal count is then set to 0, while its triple
             // still takes 4 literals.
             Data block = version2Block({{4, 4, 4}}, "abcd");
             return withField(block, 8, 0, 20, 0) + kEnd; // claims no literals
         }(), Kind::corrupt},
        {"LZVN distance past the start of the output",
         lzvnBlock(7, bytesOf({0xE4}) + text("abcd") + bytesOf({0x00, 0x05}) + kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZVN match before any distance", lzvnBlock(8, bytesOf({0xE4}) + text("abcd") + bytesOf({0xF4}) + kLZVNEnd) + kEnd,
         Kind::corrupt},
        {"LZVN previous-distance form before any distance", lzvnBlock(4, bytesOf({0x46, 'a'}) + kLZVNEnd) + kEnd,
         Kind::corrupt},
        {"LZVN invalid opcode 0x1E", lzvnBlock(1, bytesOf({0x1E}) + kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZVN invalid opcode 0x70", lzvnBlock(1, bytesOf({0x70}) + kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZVN invalid opcode 0xD5", lzvnBlock(1, bytesOf({0xD5}) + kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZVN block of zero bytes", lzvnBlock(0, kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZVN raw size one too large", lzvnBlock(136, lzvnPayload) + kEnd, Kind::corrupt},
        {"LZVN raw size one too small", lzvnBlock(134, lzvnPayload) + kEnd, Kind::corrupt},
        {"LZVN payload with a byte after its end", lzvnBlock(135, lzvnPayload + bytesOf({0})) + kEnd, Kind::corrupt},
        {"LZVN end opcode cut short", lzvnBlock(135, Data(lzvnPayload.begin(), lzvnPayload.end() - 1)) + kEnd,
         Kind::corrupt},
        {"LZVN literals running into the end opcode",
         lzvnBlock(32, bytesOf({0xE0, 0x10}) + text("abcdefghijklmnop") + kLZVNEnd) + kEnd, Kind::corrupt},
        {"LZVN payload without end opcode", lzvnBlock(3, bytesOf({0xE3}) + text("abc")) + kEnd, Kind::corrupt},
    };
    // 64 << 20 is a 64 MiB limit, above every case's output; comparing the kinds as strings prints
    // their names when they differ.
    for (const Case& testCase : cases) {
        Kind kind{};
        const std::string description = decodeError(testCase.stream, 64 << 20, kind);
        EXPECT_FALSE(description.empty()) << testCase.name << " was accepted";
        EXPECT_EQ(toString(kind), toString(testCase.kind)) << testCase.name << ": " << description;
    }
}

// Every cut from 0 bytes up to one byte short must fail as truncated, never as corrupt and never
// be accepted; severalKinds makes the cuts fall inside blocks of several kinds.
TEST(LZFSEDecoderTests, EveryPrefixOfAStreamIsTruncated) {
    const Data severalKinds =
        withoutEnd(readFixture("tiny.lzfse")) + text("bvx-") + u32(3) + text("abc") + compress(Data(5000, 'a'));
    for (const Data& stream : {readFixture("short-text.lzfse"), readFixture("json-medium.lzfse"), severalKinds}) {
        for (std::size_t length = 0; length < stream.size(); ++length) {
            Kind kind{};
            const Data prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
            const std::string description = decodeError(prefix, 64 << 20, kind);
            ASSERT_FALSE(description.empty()) << "prefix of " << length << " bytes was accepted";
            EXPECT_EQ(toString(kind), toString(Kind::truncated)) << length << ": " << description;
        }
    }
}

// Decoding to exactly the limit passes, one byte less fails.
TEST(LZFSEDecoderTests, OutputLimitIsCheckedBeforeDecoding) {
    const Data zeros(1 << 20, 0);
    const Data stream = compress(zeros);
    EXPECT_EQ(decompress(stream, zeros.size()), zeros);
    Kind kind{};
    EXPECT_NE(decodeError(stream, zeros.size() - 1, kind), "");
    EXPECT_EQ(kind, Kind::outputLimitExceeded);

    // Blocks are counted together: each of these fits the limit, the whole stream does not.
    const Data text400 = readFixture("text-400k.lzfse");
    // The stream decodes to 398,224 bytes in all: a limit one byte lower fails, that exact limit
    // passes.
    EXPECT_NE(decodeError(text400, 398'223, kind), "");
    EXPECT_EQ(kind, Kind::outputLimitExceeded);
    EXPECT_EQ(decompress(text400, 398'224).size(), 398'224u);

    // A limit of 0 allows a stream with no output but not a one-byte raw block.
    EXPECT_EQ(decompress(kEnd, 0), Data{});
    EXPECT_NE(decodeError(text("bvx-") + u32(1) + text("x") + kEnd, 0, kind), "");
    EXPECT_EQ(kind, Kind::outputLimitExceeded);
}

// Random damage to valid streams must end in a decoded buffer or a CompressionError, never in
// a crash or a read outside the input (the sanitizer build checks the latter).
TEST(LZFSEDecoderTests, RandomDamageNeverEscapesTheErrorType) {
    // A fixed seed gives the same damage on every run, so a failing round can be replayed.
    std::mt19937 generator(20261213);
    const Data mixedKinds = withoutEnd(compress(text("short text, short text, short text, short text"))) +
                            text("bvx-") + u32(2) + text("ok") + compress(Data(9000, 'z'));
    for (const Data& original : {readFixture("short-text.lzfse"), readFixture("json-lzvn.lzfse"),
                                 readFixture("json-medium.lzfse"), readFixture("zeros-1m.lzfse"),
                                 toVersion1(readFixture("json-medium.lzfse")), mixedKinds}) {
        for (int round = 0; round < 400; ++round) {
            Data damaged = original;
            // One to four edits per round, each flipping one bit or writing a random byte at a
            // random position.
            const int edits = 1 + static_cast<int>(generator() % 4);
            for (int edit = 0; edit < edits; ++edit) {
                const std::size_t at = generator() % damaged.size();
                if (generator() % 2 == 0) {
                    damaged[at] ^= static_cast<std::uint8_t>(1u << (generator() % 8));
                } else {
                    damaged[at] = static_cast<std::uint8_t>(generator());
                }
            }
            // Only CompressionError is caught, so any other exception fails the test; the 4 MiB
            // limit bounds the output that damaged size fields can ask for.
            try {
                decompress(damaged, 4 << 20);
            } catch (const CompressionError&) {
            }
        }
    }
}

}  // namespace lzfse_decoder_tests
