/*
 * Decodes and encodes LZVN payloads, whose opcodes are byte-aligned. decodePayload classifies each
 * first byte through a table built at compile time. It then reads the literal count, match length
 * and distance, and copies the literals from the payload and the match from the output already
 * written. encodePayload lets parseMatches split the input into literal runs and matches. It feeds
 * each pair to an OpcodeWriter, which may fold up to three literals into the match opcode and
 * reuses the last distance where it can. Both sides update the previous distance only after a
 * match, so their opcodes agree.
 */
#include "platform/compression/LZVN.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/compression/CompressionError.h"
#include "platform/compression/MatchCopy.h"
#include "platform/compression/MatchFinder.h"

namespace brinkvault::platform::compression::lzvn {

namespace {

// Every malformed-payload check ends here; [[noreturn]] lets the invalid case close the switch
// without a break.
[[noreturn]] void corrupt(const std::string& detail) { throw CompressionError(CompressionError::Kind::corrupt, detail); }

enum class Opcode : std::uint8_t {
    shortDistance,
    previousDistance,
    longDistance,
    mediumDistance,
    shortLiteral,
    longLiteral,
    shortMatch,
    longMatch,
    endOfStream,
    noOperation,
    invalid,
};

// The tests are checked top-down, so order matters: 0xA6 is medium distance rather than previous
// distance, and 0xE6 is a short literal.
constexpr std::array<Opcode, 256> makeOpcodeTable() {
    std::array<Opcode, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        Opcode kind;
        if (byte >= 0xF0) {
            kind = byte == 0xF0 ? Opcode::longMatch : Opcode::shortMatch;
        } else if (byte >= 0xE0) {
            kind = byte == 0xE0 ? Opcode::longLiteral : Opcode::shortLiteral;
        } else if (byte >= 0xA0 && byte <= 0xBF) {
            kind = Opcode::mediumDistance;
        } else if ((byte >= 0x70 && byte <= 0x7F) || (byte >= 0xD0 && byte <= 0xDF)) {
            kind = Opcode::invalid;
        } else if ((byte & 7) == 7) {
            kind = Opcode::longDistance;
        } else if ((byte & 7) == 6) {
            if (byte >= 0x40) {
                kind = Opcode::previousDistance;
            } else if (byte == 0x06) {
                kind = Opcode::endOfStream;
            } else if (byte == 0x0E || byte == 0x16) {
                kind = Opcode::noOperation;
            } else {
                kind = Opcode::invalid;
            }
        } else {
            kind = Opcode::shortDistance;
        }
        table[byte] = kind;
    }
    return table;
}

constexpr std::array<Opcode, 256> kOpcodes = makeOpcodeTable();

} // namespace

// Each pass decodes one opcode, then copies its literals and its match; only the end-of-stream
// opcode leaves the loop without throwing.
void decodePayload(std::span<const std::uint8_t> payload, lzfse::OutputCursor& output) {
    const std::uint8_t* in = payload.data();
    const std::uint8_t* const end = in + payload.size();
    std::uint8_t* out = output.position;
    std::uint8_t* const outputBegin = output.outputBegin;
    std::uint8_t* const blockEnd = output.blockEnd;
    std::size_t previousDistance = 0;

    for (;;) {
        if (in == end) corrupt("an LZVN payload ends without its end-of-stream opcode");
        const std::uint8_t first = *in;
        const std::size_t left = static_cast<std::size_t>(end - in);
        std::size_t opcodeBytes = 1;
        std::size_t literalCount = 0;
        std::size_t matchLength = 0;
        // previousDistance and shortMatch carry no distance and reuse this one; it starts at 0,
        // which the match check rejects.
        std::size_t distance = previousDistance;
        switch (kOpcodes[first]) {
        case Opcode::shortDistance:
            opcodeBytes = 2;
            // Strictly more than the opcode is needed, because at least one byte must follow it.
            if (left <= opcodeBytes) corrupt("an LZVN opcode runs past the end of its payload");
            literalCount = first >> 6;
            matchLength = ((first >> 3) & 7) + 3;
            // For example 0x4A then 0x10 gives 1 literal, match 4 and distance 0x210 = 528.
            distance = std::size_t{first & 7u} << 8 | in[1];
            break;
        case Opcode::previousDistance:
            literalCount = first >> 6;
            matchLength = ((first >> 3) & 7) + 3;
            break;
        case Opcode::longDistance:
            opcodeBytes = 3;
            if (left <= opcodeBytes) corrupt("an LZVN opcode runs past the end of its payload");
            literalCount = first >> 6;
            matchLength = ((first >> 3) & 7) + 3;
            distance = std::size_t{in[1]} | std::size_t{in[2]} << 8;
            break;
        case Opcode::mediumDistance: {
            opcodeBytes = 3;
            if (left <= opcodeBytes) corrupt("an LZVN opcode runs past the end of its payload");
            const std::size_t word = std::size_t{in[1]} | std::size_t{in[2]} << 8;
            literalCount = (first >> 3) & 3;
            // For example 0xAC with word 20001 gives 1 literal, match (4 << 2 | 1) + 3 = 20 and
            // distance 5000.
            matchLength = ((std::size_t{first & 7u} << 2) | (word & 3)) + 3;
            distance = word >> 2;
            break;
        }
        case Opcode::shortLiteral:
            literalCount = first & 15;
            break;
        case Opcode::longLiteral:
            opcodeBytes = 2;
            if (left <= opcodeBytes) corrupt("an LZVN opcode runs past the end of its payload");
            // 0xE0 followed by 255 gives 271 literals, the most one opcode holds.
            literalCount = std::size_t{in[1]} + 16;
            break;
        case Opcode::shortMatch:
            // 0xF1 to 0xFF copy 1 to 15 bytes from the previous distance.
            matchLength = first & 15;
            break;
        case Opcode::longMatch:
            opcodeBytes = 2;
            if (left <= opcodeBytes) corrupt("an LZVN opcode runs past the end of its payload");
            matchLength = std::size_t{in[1]} + 16;
            break;
        case Opcode::noOperation:
            if (left <= 1) corrupt("an LZVN opcode runs past the end of its payload");
            ++in;
            continue;
        case Opcode::endOfStream:
            // Eight bytes are the opcode plus the seven zero bytes endOfStream writes.
            if (left != 8) corrupt("an LZVN payload does not end right after its end-of-stream opcode");
            if (out != blockEnd) corrupt("an LZVN block produces fewer bytes than its header says");
            output.position = out;
            return;
        case Opcode::invalid:
            corrupt("an LZVN payload holds an invalid opcode");
        }

        // Every opcode but the last must leave at least one payload byte after itself.
        if (literalCount >= left - opcodeBytes) corrupt("LZVN literals run past the end of their payload");
        // Both copies are bounded before either writes, so no opcode can push out past blockEnd.
        if (literalCount + matchLength > static_cast<std::size_t>(blockEnd - out)) {
            corrupt("an LZVN block produces more bytes than its header says");
        }
        std::memcpy(out, in + opcodeBytes, literalCount);
        out += literalCount;
        in += opcodeBytes + literalCount;
        if (matchLength > 0) {
            // outputBegin is where the whole output starts, so a match may reach into bytes from
            // earlier blocks.
            if (distance == 0 || distance > static_cast<std::size_t>(out - outputBegin)) {
                corrupt("an LZVN match reaches back before the output");
            }
            // copyMatch may write up to kCopyOverrun bytes past the match, into the output's spare
            // room.
            copyMatch(out, distance, matchLength);
            out += matchLength;
            previousDistance = distance;
        }
    }
}

namespace {

// Builds LZVN opcodes; remembers the last distance sent, which the cheap forms reuse.
class OpcodeWriter {
public:
    explicit OpcodeWriter(Data& payload) : payload_(payload) {}

    // Literal runs go out in literal opcodes, except that up to three bytes may ride on the
    // match opcode that follows (which then has room for a shorter first part of the match).
    void literals(const std::uint8_t* bytes, std::size_t count, bool matchFollows) {
        // For example 17 literals before a match: 2 ride and 15 go out as the one-byte opcode
        // 0xEF.
        std::size_t riding = 0;
        if (matchFollows && count <= 3) {
            riding = count;
        } else if (matchFollows && count >= 16 && count <= 18) {
            riding = count - 15; // a one-byte literal opcode instead of a two-byte one
        }
        std::size_t standalone = count - riding;
        while (standalone > 0) {
            const std::size_t chunk = std::min<std::size_t>(standalone, 271);
            if (chunk >= 16) {
                payload_.push_back(0xE0);
                payload_.push_back(static_cast<std::uint8_t>(chunk - 16));
            } else {
                payload_.push_back(static_cast<std::uint8_t>(0xE0 + chunk));
            }
            payload_.insert(payload_.end(), bytes, bytes + chunk);
            bytes += chunk;
            count -= chunk;
            standalone -= chunk;
        }
        // This points into the caller's input, which must stay alive until match() appends it.
        ridingBytes_ = bytes;
        riding_ = static_cast<unsigned>(count);
    }

    // A match after literals(…, true): at least 3 bytes, distance 1 … 65535.
    void match(std::size_t length, std::size_t distance) {
        const unsigned riding = riding_;
        // With r riding bytes, first − 3 ≤ 7 − 2r keeps the opcode byte out of other ranges. For r
        // = 1 the byte is at most 0x6F, below 0x70; for r = 2 at most 0x9F, below 0xA0; for r = 3
        // at most 0xCF, below 0xD0.
        std::size_t first = std::min<std::size_t>(length, 10 - 2 * riding);
        // Without riding literals the previous-distance byte would fall below 0x40, into
        // end-of-stream, no-op or invalid. So the whole match goes out as match opcodes, which
        // reuse that distance.
        if (distance == previousDistance_ && riding == 0) {
            first = 0;
        } else if (distance == previousDistance_) {
            payload_.push_back(static_cast<std::uint8_t>(riding << 6 | (first - 3) << 3 | 6));
        } else if (distance < 1536 && length <= first) {
            payload_.push_back(static_cast<std::uint8_t>(riding << 6 | (first - 3) << 3 | distance >> 8));
            payload_.push_back(static_cast<std::uint8_t>(distance));
        } else if (distance < 16384 && length <= 34) {
            // The medium form carries the whole match in one opcode.
            payload_.push_back(static_cast<std::uint8_t>(0xA0 | (length - 3) >> 2 | riding << 3));
            // The medium form holds a 14-bit distance and lengths 3 to 34. Length 20, distance
            // 5000 and 1 riding byte give 0xAC and word 20001.
            const std::size_t word = distance << 2 | ((length - 3) & 3);
            payload_.push_back(static_cast<std::uint8_t>(word));
            payload_.push_back(static_cast<std::uint8_t>(word >> 8));
            first = length;
        } else if (distance < 1536) {
            payload_.push_back(static_cast<std::uint8_t>(riding << 6 | (first - 3) << 3 | distance >> 8));
            payload_.push_back(static_cast<std::uint8_t>(distance));
        } else {
            payload_.push_back(static_cast<std::uint8_t>(riding << 6 | (first - 3) << 3 | 7));
            payload_.push_back(static_cast<std::uint8_t>(distance));
            payload_.push_back(static_cast<std::uint8_t>(distance >> 8));
        }
        // Riding literals go right after the opcode, where the decoder reads them.
        payload_.insert(payload_.end(), ridingBytes_, ridingBytes_ + riding);
        riding_ = 0;
        previousDistance_ = distance;
        // For example length 300 with first 10 leaves 290: 0xF0 0xFF for 271, then 0xF0 0x03 for
        // 19.
        for (std::size_t rest = length - first; rest > 0;) {
            const std::size_t chunk = std::min<std::size_t>(rest, 271);
            if (chunk >= 16) {
                payload_.push_back(0xF0);
                payload_.push_back(static_cast<std::uint8_t>(chunk - 16));
            } else {
                payload_.push_back(static_cast<std::uint8_t>(0xF0 + chunk));
            }
            rest -= chunk;
        }
    }

    void endOfStream() {
        static constexpr std::array<std::uint8_t, 8> kEnd{0x06, 0, 0, 0, 0, 0, 0, 0};
        payload_.insert(payload_.end(), kEnd.begin(), kEnd.end());
    }

private:
    Data& payload_;
    const std::uint8_t* ridingBytes_ = nullptr;
    unsigned riding_ = 0;
    std::size_t previousDistance_ = 0;
};

} // namespace

void encodePayload(std::span<const std::uint8_t> input, Data& payload) {
    // maxDistance 65535 fits the long form's 16 bits, and minimumMatch 4 meets match()'s 3-byte
    // minimum.
    const ParseSettings settings{65535, 4, 12, 32, 64};
    OpcodeWriter writer(payload);
    const std::size_t trailing = parseMatches(input, settings, [&](std::size_t literalStart, std::size_t literalCount,
                                                                   const Match& match) {
        // literals must come before match, which consumes the riding bytes they leave.
        writer.literals(input.data() + literalStart, literalCount, true);
        writer.match(match.length, match.distance);
    });
    // Nothing follows the trailing run, so none of its bytes ride.
    writer.literals(input.data() + trailing, input.size() - trailing, false);
    writer.endOfStream();
}

} // namespace brinkvault::platform::compression::lzvn
