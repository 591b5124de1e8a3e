#pragma once
// The encoders' parse: finds earlier copies of the upcoming bytes with hash chains and
// splits the input into literal runs and back-references, one position of look-ahead deep.
// Internal to the codec.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace brinkvault::platform::compression {

struct ParseSettings {
    std::uint32_t maxDistance;   // farthest back a match may reach
    std::uint32_t minimumMatch;  // at least 4: the hash covers four bytes
    unsigned hashBits;           // size of the hash head table
    unsigned chainDepth;         // candidates examined per position (half that for the look-ahead)
    std::uint32_t goodEnough;    // a match this long ends the search and the look-ahead
    // After 2^skipShift positions in a row without a match, the search steps over one more
    // byte each time that many more positions go by without one; 0 searches every position.
    unsigned skipShift = 0;
    // Bytes the hash covers, 4 … 8. Longer keys leave out of the chains the positions that
    // share only a few bytes, which are rarely worth a match but cost a look each.
    unsigned hashBytes = 4;
};

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

// The chains link every position to the one two steps older under the same hash, and
// each hash keeps its two newest positions: a search then follows two interleaved walks
// whose memory loads overlap, instead of one where every step waits for the previous load.
// Positions are kept in 32 bits: beyond 4 GiB of input no further matches are found, and
// the output stays correct.
class MatchFinder {
public:
    // At most one finder is alive per thread at a time: they share the thread's tables.
    MatchFinder(std::span<const std::uint8_t> input, const ParseSettings& settings)
        : input_(input.data()), size_(input.size()), settings_(settings), tables_(threadTables()),
          chainMask_(std::min<std::size_t>(std::bit_ceil(std::max<std::size_t>(input.size(), 1)), kChainLimit) - 1) {
        tables_.heads.assign(std::size_t{1} << settings.hashBits, Heads{kNone, kNone});
        // Left uninitialised: an entry is only read for a position inserted before, which
        // wrote it, so clearing up to a megabyte per call would be wasted.
        if (tables_.chainSize < chainMask_ + 1) {
            tables_.chain.reset(new std::uint32_t[chainMask_ + 1]);
            tables_.chainSize = chainMask_ + 1;
        }
        heads_ = tables_.heads.data();
        chain_ = tables_.chain.get();
    }
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;

    // Records `position` (which needs four readable bytes) as a future match source.
    void insert(std::size_t position) { link(hashAt(position), position); }

    // Records the positions begin … end − 1, as many calls of insert would. A run of positions
    // under one hash (a run of one repeated byte) keeps its heads in registers: through
    // memory, every position would wait for the previous one's store.
    void insertRange(std::size_t begin, std::size_t end) {
        if (begin >= end) return;
        std::uint32_t hash = hashAt(begin);
        Heads heads = heads_[hash];
        for (std::size_t position = begin; position < end; ++position) {
            const std::uint32_t next = hashAt(position);
            if (next != hash) {
                heads_[hash] = heads;
                hash = next;
                heads = heads_[hash];
            }
            chain_[position & chainMask_] = heads.older;
            heads.older = heads.newest;
            heads.newest = static_cast<std::uint32_t>(position);
        }
        heads_[hash] = heads;
    }

    // Inserts `position` and returns the best earlier copy of the bytes there, trying the
    // previous match's distance first because the entropy coder makes reusing it cheap.
    Match findAndInsert(std::size_t position, std::uint32_t repeatDistance, unsigned chainDepth) {
        const std::size_t limit = size_ - position;
        Match best;
        int bestScore = 0;
        if (repeatDistance != 0 && repeatDistance <= position) {
            const std::uint32_t length = matchLength(position, position - repeatDistance, limit);
            if (length >= settings_.minimumMatch) {
                best = {length, repeatDistance};
                bestScore = score(best, repeatDistance);
            }
        }

        const std::uint32_t hash = hashAt(position);
        // Candidates newest first: `candidate`, then `following`, then two steps on from each.
        std::uint32_t candidate = heads_[hash].newest;
        std::uint32_t following = heads_[hash].older;
        link(hash, position);

        // The search ends at a match this long: one reaching the end of the input, or good enough.
        const std::size_t enough = std::min<std::size_t>(settings_.goodEnough, limit);
        if (best.length >= enough) return best;
        for (unsigned depth = chainDepth; candidate != kNone && depth > 0; --depth) {
            const std::size_t distance = position - candidate;
            if (distance > settings_.maxDistance) break;
            const std::uint32_t later = chain_[candidate & chainMask_];
            // Only a candidate that agrees up to one byte past the current best can beat it;
            // comparing the last four of those bytes rejects most candidates at once.
            const std::size_t probe = best.length >= 4 ? best.length - 3 : 0;
            if (load32(candidate + probe) == load32(position + probe)) {
                const std::uint32_t length = matchLength(position, candidate, limit);
                if (length >= settings_.minimumMatch) {
                    const Match found{length, static_cast<std::uint32_t>(distance)};
                    const int foundScore = score(found, repeatDistance);
                    if (foundScore > bestScore) {
                        best = found;
                        bestScore = foundScore;
                        if (best.length >= enough) break;
                    }
                }
            }
            candidate = following;
            // The walk stops at the first kNone, in either chain: nothing is older than a chain's end.
            following = later;
        }
        return best;
    }

    // Rough bits saved by a match: about six per covered byte, less what its distance costs
    // to code (almost nothing when it repeats the previous one).
    static int score(const Match& match, std::uint32_t repeatDistance) {
        if (match.length == 0) return 0;
        const int distanceCost = match.distance == repeatDistance ? 2 : std::bit_width(match.distance) + 4;
        return static_cast<int>(match.length) * 6 - distanceCost;
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // Larger than any distance the formats allow, so a chain entry is never reused while
    // a match could still reach its position.
    static constexpr std::size_t kChainLimit = std::size_t{1} << 18;

    struct Heads {
        std::uint32_t newest;
        std::uint32_t older;
    };

    // Kept for the thread's next call (at most 1.5 MB): fresh tables of this size cost page
    // faults on every call once the allocator hands such blocks back to the system.
    struct Tables {
        std::vector<Heads> heads;
        std::unique_ptr<std::uint32_t[]> chain;
        std::size_t chainSize = 0;
    };

    static Tables& threadTables() {
        thread_local Tables tables;
        return tables;
    }

    void link(std::uint32_t hash, std::size_t position) {
        Heads& heads = heads_[hash];
        chain_[position & chainMask_] = heads.older;
        heads.older = heads.newest;
        heads.newest = static_cast<std::uint32_t>(position);
    }

    std::uint32_t load32(std::size_t position) const {
        std::uint32_t word;
        std::memcpy(&word, input_ + position, 4);
        return word;
    }

    std::uint32_t hashAt(std::size_t position) const {
        if (settings_.hashBytes > 4 && position + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, input_ + position, 8);
            word <<= 64 - 8 * settings_.hashBytes; // keeps the first hashBytes bytes (little-endian)
            return static_cast<std::uint32_t>((word * 0xCF1BBCDCB7A56463ull) >> (64 - settings_.hashBits));
        }
        // The last few positions hash their four bytes: they can only miss a short match.
        return (load32(position) * 2654435761u) >> (32 - settings_.hashBits);
    }

    std::uint32_t matchLength(std::size_t position, std::size_t source, std::size_t limit) const {
        std::size_t length = 0;
        while (length + 8 <= limit) {
            std::uint64_t ahead;
            std::uint64_t behind;
            std::memcpy(&ahead, input_ + position + length, 8);
            std::memcpy(&behind, input_ + source + length, 8);
            const std::uint64_t difference = ahead ^ behind;
            if (difference != 0) return static_cast<std::uint32_t>(length + (std::countr_zero(difference) >> 3));
            length += 8;
        }
        while (length < limit && input_[position + length] == input_[source + length]) ++length;
        return static_cast<std::uint32_t>(length);
    }

    const std::uint8_t* input_;
    std::size_t size_;
    ParseSettings settings_;
    Tables& tables_;
    std::size_t chainMask_;
    Heads* heads_ = nullptr;
    std::uint32_t* chain_ = nullptr;
};

// Splits `input` into (literal run, match) steps, calling emitMatch(literalStart,
// literalCount, match) for each; returns where the trailing literals start. Greedy with one
// step of look-ahead: a match is deferred by a byte when the next position has a better one.
template <typename EmitMatch>
std::size_t parseMatches(std::span<const std::uint8_t> input, const ParseSettings& settings, EmitMatch&& emitMatch) {
    const std::size_t size = input.size();
    if (size < settings.minimumMatch) return 0;
    const std::size_t lastStart = size - settings.minimumMatch + 1; // positions with four hashable bytes
    MatchFinder finder(input, settings);
    std::size_t position = 0;
    std::size_t literalStart = 0;
    std::size_t insertedUpTo = 0;
    std::uint32_t repeatDistance = 0;
    // Positions searched in a row without finding a match. Data that does not compress is
    // thus searched ever more sparsely, as fast LZ encoders do, and costs little before it
    // is stored raw; the first match found resets the step.
    std::size_t misses = 0;
    while (position < lastStart) {
        Match match = finder.findAndInsert(position, repeatDistance, settings.chainDepth);
        insertedUpTo = position + 1;
        if (match.length < settings.minimumMatch) {
            ++misses;
            const std::size_t next = position + (settings.skipShift == 0 ? 1 : 1 + (misses >> settings.skipShift));
            // Every other position stepped over is still recorded (far cheaper than searching
            // it), so whatever compresses after the noise soon finds its first copies.
            for (std::size_t steppedOver = (position + 2) & ~std::size_t{1}; steppedOver < std::min(next, lastStart);
                 steppedOver += 2) {
                finder.insert(steppedOver);
            }
            position = next;
            continue;
        }
        const bool skipped = settings.skipShift != 0 && misses >> settings.skipShift != 0;
        misses = 0;
        while (position + 1 < lastStart && match.length < settings.goodEnough) {
            const Match next = finder.findAndInsert(position + 1, repeatDistance, settings.chainDepth / 2 + 1);
            insertedUpTo = position + 2;
            // Taking the later match costs one more literal. The look-ahead searches half as
            // deep: it only has to beat a match already in hand.
            if (MatchFinder::score(next, repeatDistance) <= MatchFinder::score(match, repeatDistance) + 6) break;
            ++position;
            match = next;
        }
        if (skipped) {
            // The copy may have begun among the bytes stepped over.
            while (position > literalStart && position > match.distance &&
                   input[position - 1] == input[position - 1 - match.distance]) {
                --position;
                ++match.length;
            }
        }
        emitMatch(literalStart, position - literalStart, match);
        repeatDistance = match.distance;
        position += match.length;
        finder.insertRange(insertedUpTo, std::min(position, lastStart));
        insertedUpTo = position;
        literalStart = position;
    }
    return literalStart;
}

} // namespace brinkvault::platform::compression
