#include "usage/GPT2Tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "platform/CLocale.h"
#include "platform/FileSystem.h"

namespace brinkvault {

namespace {

// ---------------------------------------------------------------------------------
// Byte <-> text mapping of the vocabulary files. GPT-2 writes every byte as one
// printable code point: the printable Latin-1 bytes stand for themselves, the others
// (controls, space, DEL, NBSP, soft hyphen) take U+0100 onwards in byte order.

struct ByteAlphabet {
    std::array<char32_t, 256> codePointOfByte{};
    std::array<int, 324> byteOfCodePoint{};

    ByteAlphabet() {
        byteOfCodePoint.fill(-1);
        char32_t nextSubstitute = 0x100;
        for (int byte = 0; byte < 256; ++byte) {
            const bool printable = (byte >= 0x21 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xAC)
                || (byte >= 0xAE && byte <= 0xFF);
            const char32_t codePoint = printable ? static_cast<char32_t>(byte) : nextSubstitute++;
            codePointOfByte[static_cast<std::size_t>(byte)] = codePoint;
            byteOfCodePoint[codePoint] = byte;
        }
    }
};

const ByteAlphabet& byteAlphabet() {
    static const ByteAlphabet alphabet;
    return alphabet;
}

// The bytes a vocabulary entry stands for; nothing when it holds a code point outside
// the byte alphabet or is not UTF-8.
std::optional<std::string> bytesOfVocabularyText(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::string bytes;
    bytes.reserve(length);
    std::size_t index = 0;
    while (index < length) {
        UChar32 codePoint = 0;
        U8_NEXT(data, index, length, codePoint);
        if (codePoint < 0 || codePoint >= static_cast<UChar32>(byteAlphabet().byteOfCodePoint.size())) {
            return std::nullopt;
        }
        const int byte = byteAlphabet().byteOfCodePoint[static_cast<std::size_t>(codePoint)];
        if (byte < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// The vocabulary files are about a megabyte each; anything far larger is not one.
constexpr std::uint64_t maximumVocabularyFileBytes = 64ull * 1024 * 1024;

// The whole file. A read that fails part-way throws rather than give the part read: a
// shortened rule list still loads, and the process would count with it until it exits.
std::string readWholeFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw GPT2VocabularyError("GPT-2 vocabulary file " + path.string()
                                  + " is missing; run scripts/fetch-gpt2-vocab to install it");
    }
    try {
        const platform::Data bytes = platform::FileSystem::readFile(path, maximumVocabularyFileBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const platform::FileError& readError) {
        throw GPT2VocabularyError("GPT-2 vocabulary file " + path.string() + " cannot be read: " +
                                  readError.description());
    }
}

// ---------------------------------------------------------------------------------
// Pre-tokenisation: GPT-2's pattern
//   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// matched by hand over Unicode scalars. \s is the JavaScript set the published
// vocabulary's encoder uses: Zs, U+0009-U+000D, U+2028, U+2029 and U+FEFF (not U+0085).

enum class CharacterKind : std::uint8_t { letter, number, space, other };

constexpr std::array<CharacterKind, 128> asciiKinds = [] {
    std::array<CharacterKind, 128> kinds{};
    for (std::size_t byte = 0; byte < 128; ++byte) {
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
            kinds[byte] = CharacterKind::letter;
        } else if (byte >= '0' && byte <= '9') {
            kinds[byte] = CharacterKind::number;
        } else if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) {
            kinds[byte] = CharacterKind::space;
        } else {
            kinds[byte] = CharacterKind::other;
        }
    }
    return kinds;
}();

CharacterKind kindOfCodePoint(UChar32 codePoint) {
    const std::uint32_t category = U_GET_GC_MASK(codePoint);
    if (category & U_GC_L_MASK) {
        return CharacterKind::letter;
    }
    if (category & U_GC_N_MASK) {
        return CharacterKind::number;
    }
    if ((category & U_GC_ZS_MASK) || codePoint == 0x2028 || codePoint == 0x2029 || codePoint == 0xFEFF) {
        return CharacterKind::space;
    }
    return CharacterKind::other;
}

struct Scalar {
    CharacterKind kind;
    std::size_t end; // offset just past the scalar
};

// The scalar starting at `offset` (< size). An ill-formed sequence is one U+FFFD, an
// "other" character, spanning its maximal ill-formed part.
inline Scalar scalarAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    const std::uint8_t lead = data[offset];
    if (lead < 0x80) {
        return {asciiKinds[lead], offset + 1};
    }
    UChar32 codePoint = 0;
    U8_NEXT_OR_FFFD(data, offset, size, codePoint);
    return {kindOfCodePoint(codePoint), offset};
}

// The end of the pre-token beginning at `begin` (< size).
inline std::size_t preTokenEnd(const std::uint8_t* data, std::size_t size, std::size_t begin) {
    const std::uint8_t lead = data[begin];

    if (lead == '\'' && begin + 1 < size) {
        const std::uint8_t second = data[begin + 1];
        if (second == 's' || second == 't' || second == 'm' || second == 'd') {
            return begin + 2;
        }
        if (begin + 2 < size) {
            const std::uint8_t third = data[begin + 2];
            if ((second == 'r' && third == 'e') || (second == 'v' && third == 'e')
                || (second == 'l' && third == 'l')) {
                return begin + 3;
            }
        }
    }

    Scalar first = scalarAt(data, size, begin);
    if (lead == ' ' && first.end < size) {
        // " ?" : a single leading space joins a following run of letters, numbers or others.
        const Scalar next = scalarAt(data, size, first.end);
        if (next.kind != CharacterKind::space) {
            first = next;
        }
    }

    if (first.kind != CharacterKind::space) {
        std::size_t end = first.end;
        while (end < size) {
            const Scalar next = scalarAt(data, size, end);
            if (next.kind != first.kind) {
                break;
            }
            end = next.end;
        }
        return end;
    }

    // A whitespace run. Followed by a non-space, it gives back its last character so
    // that one can lead the next piece ("\s+(?!\S)"), unless it is that one character.
    std::size_t lastStart = begin;
    std::size_t end = first.end;
    while (end < size) {
        const Scalar next = scalarAt(data, size, end);
        if (next.kind != CharacterKind::space) {
            break;
        }
        lastStart = end;
        end = next.end;
    }
    if (end < size && lastStart > begin) {
        return lastStart;
    }
    return end;
}

template <typename Visitor>
inline void forEachPreToken(std::string_view text, Visitor&& visit) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t begin = 0;
    while (begin < size) {
        const std::size_t end = preTokenEnd(data, size, begin);
        visit(text.substr(begin, end - begin));
        begin = end;
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Merge rules keyed by the pair of token identifiers they join. Named rather than
// anonymous: the vocabulary holds a table as a member.
namespace gpt2_merges {

struct Merge {
    std::int32_t rank;
    std::int32_t result;
};

class MergeTable {
public:
    explicit MergeTable(std::size_t expectedCount) {
        std::size_t capacity = 16;
        while (capacity < expectedCount * 2 + 1) {
            capacity *= 2;
        }
        slots.assign(capacity, Slot{emptyKey, {0, 0}});
        mask = capacity - 1;
        shift = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    }

    // Keeps the first rule for a pair: its rank is the one a merge would use first.
    void insert(std::int32_t left, std::int32_t right, Merge merge) {
        const std::uint64_t key = keyOf(left, right);
        for (std::size_t index = slotOf(key);; index = (index + 1) & mask) {
            if (slots[index].key == emptyKey) {
                slots[index] = Slot{key, merge};
                return;
            }
            if (slots[index].key == key) {
                return;
            }
        }
    }

    const Merge* find(std::int32_t left, std::int32_t right) const {
        const std::uint64_t key = keyOf(left, right);
        for (std::size_t index = slotOf(key);; index = (index + 1) & mask) {
            const Slot& slot = slots[index];
            if (slot.key == key) {
                return &slot.merge;
            }
            if (slot.key == emptyKey) {
                return nullptr;
            }
        }
    }

private:
    struct Slot {
        std::uint64_t key;
        Merge merge;
    };
    static constexpr std::uint64_t emptyKey = std::numeric_limits<std::uint64_t>::max();

    static std::uint64_t keyOf(std::int32_t left, std::int32_t right) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32)
            | static_cast<std::uint32_t>(right);
    }
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    }

    std::vector<Slot> slots;
    std::size_t mask = 0;
    unsigned shift = 0;
};

} // namespace gpt2_merges

using gpt2_merges::Merge;
using gpt2_merges::MergeTable;

namespace {

// A priority queue for keys that never fall below the last key taken out (a radix
// heap): adding is O(1), taking out amortised O(log of the key range), and it walks
// memory in order, unlike a binary heap. Items carry a 64-bit `key`; among equal keys
// the order is unspecified.
template <typename Item>
class RisingQueue {
public:
    bool empty() const { return count == 0; }

    // Precondition: item.key is not below the key of the last item taken out.
    void push(const Item& item) {
        buckets[bucketOf(item.key)].push_back(item);
        ++count;
    }

    // Precondition: !empty().
    Item pop() {
        if (buckets[0].empty()) {
            std::size_t index = 1;
            while (buckets[index].empty()) {
                ++index;
            }
            std::vector<Item>& source = buckets[index];
            last = std::min_element(source.begin(), source.end(),
                                    [](const Item& a, const Item& b) { return a.key < b.key; })
                       ->key;
            // Each item now differs from `last` only below the bit that put it here, so it
            // lands in a lower bucket.
            for (const Item& item : source) {
                buckets[bucketOf(item.key)].push_back(item);
            }
            source.clear();
        }
        const Item item = buckets[0].back();
        buckets[0].pop_back();
        --count;
        return item;
    }

private:
    std::size_t bucketOf(std::uint64_t key) const {
        return key == last ? 0 : static_cast<std::size_t>(64 - __builtin_clzll(key ^ last));
    }

    std::array<std::vector<Item>, 65> buckets;
    std::uint64_t last = 0;
    std::size_t count = 0;
};

constexpr std::int32_t noRank = std::numeric_limits<std::int32_t>::max();

// Pieces up to this many bytes merge by rescanning a short array, which beats any queue
// for the words of ordinary text; longer ones use a RisingQueue so a megabyte without a
// break stays O(n log n).
constexpr std::size_t shortPieceLimit = 64;

// Pieces longer than this are not remembered: they rarely repeat and would crowd out
// the words that do.
constexpr std::size_t cacheablePieceLimit = 256;

} // namespace

struct GPT2Tokenizer::Vocabulary {
    std::vector<std::string> bytesOfToken;
    std::array<std::int32_t, 256> tokenOfByte{};
    MergeTable merges{0};
};

struct GPT2Tokenizer::Cache {
    struct Entry {
        std::uint32_t offset;
        std::uint32_t count;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::size_t capacity = 0;
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries;
    std::vector<std::int32_t> tokens;

    void clear() {
        entries.clear();
        tokens.clear();
    }
};

std::filesystem::path GPT2Tokenizer::defaultDirectory() {
    const char* override = std::getenv("BRINKVAULT_RESOURCES_DIR");
    const std::filesystem::path resources = (override != nullptr && *override != '\0')
        ? std::filesystem::path(override)
        : std::filesystem::path(BV_RESOURCES_DIR);
    return resources / "gpt2";
}

GPT2Tokenizer::GPT2Tokenizer(const std::filesystem::path& directory, std::size_t cacheCapacity)
    : cache(std::make_unique<Cache>()) {
    cache->capacity = cacheCapacity;
    auto loaded = std::make_unique<Vocabulary>();

    const std::filesystem::path encoderPath = directory / "encoder.json";
    const std::filesystem::path mergesPath = directory / "vocab.bpe";
    const std::string encoderText = readWholeFile(encoderPath);
    const std::string mergesText = readWholeFile(mergesPath);

    // encoder.json: vocabulary text -> identifier.
    nlohmann::json encoderDocument;
    try {
        const platform::CLocaleScope cLocale; // the parser's decimal point is the locale's first byte
        encoderDocument = nlohmann::json::parse(encoderText);
    } catch (const nlohmann::json::exception& error) {
        throw GPT2VocabularyError("GPT-2 vocabulary file " + encoderPath.string() + " is not valid JSON: "
                                  + error.what());
    }
    if (!encoderDocument.is_object() || encoderDocument.empty()) {
        throw GPT2VocabularyError("GPT-2 vocabulary file " + encoderPath.string()
                                  + " is not an object of tokens and identifiers");
    }
    const std::size_t tokenCount = encoderDocument.size();
    std::unordered_map<std::string, std::int32_t> tokenOfBytes;
    tokenOfBytes.reserve(tokenCount);
    loaded->bytesOfToken.assign(tokenCount, std::string());
    std::vector<bool> seen(tokenCount, false);
    for (const auto& [text, value] : encoderDocument.items()) {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() >= tokenCount) {
            throw GPT2VocabularyError("GPT-2 vocabulary file " + encoderPath.string()
                                      + " gives an identifier out of range for \"" + text + "\"");
        }
        const auto token = static_cast<std::int32_t>(value.get<std::uint64_t>());
        const std::optional<std::string> bytes = bytesOfVocabularyText(text);
        if (!bytes || bytes->empty() || seen[static_cast<std::size_t>(token)]
            || !tokenOfBytes.emplace(*bytes, token).second) {
            throw GPT2VocabularyError("GPT-2 vocabulary file " + encoderPath.string()
                                      + " has an invalid or repeated entry \"" + text + "\"");
        }
        seen[static_cast<std::size_t>(token)] = true;
        loaded->bytesOfToken[static_cast<std::size_t>(token)] = *bytes;
    }
    for (int byte = 0; byte < 256; ++byte) {
        const auto found = tokenOfBytes.find(std::string(1, static_cast<char>(byte)));
        if (found == tokenOfBytes.end()) {
            throw GPT2VocabularyError("GPT-2 vocabulary file " + encoderPath.string() + " lacks the token of byte "
                                      + std::to_string(byte));
        }
        loaded->tokenOfByte[static_cast<std::size_t>(byte)] = found->second;
    }

    // vocab.bpe: a version line, then one "left right" rule per line, by priority.
    std::vector<std::string_view> lines;
    {
        std::string_view remaining = mergesText;
        while (!remaining.empty()) {
            const std::size_t newline = remaining.find('\n');
            lines.push_back(remaining.substr(0, newline));
            remaining = newline == std::string_view::npos ? std::string_view() : remaining.substr(newline + 1);
        }
    }
    loaded->merges = MergeTable(lines.size());
    struct Rule {
        std::int32_t left;
        std::int32_t right;
        std::size_t line;
    };
    std::vector<Rule> rules;
    constexpr std::int32_t neverCreated = noRank;
    std::vector<std::int32_t> createdAtRank(tokenCount, neverCreated);
    for (const std::int32_t byteToken : loaded->tokenOfByte) {
        createdAtRank[static_cast<std::size_t>(byteToken)] = -1;
    }
    std::int32_t rank = 0;
    for (std::size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        std::string_view line = lines[lineIndex];
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || (lineIndex == 0 && line.starts_with("#version"))) {
            continue;
        }
        const std::size_t separator = line.find(' ');
        const auto invalid = [&] {
            return GPT2VocabularyError("GPT-2 vocabulary file " + mergesPath.string() + " has an invalid rule on line "
                                       + std::to_string(lineIndex + 1));
        };
        if (separator == std::string_view::npos || separator == 0 || separator + 1 == line.size()
            || line.find(' ', separator + 1) != std::string_view::npos) {
            throw invalid();
        }
        const std::optional<std::string> left = bytesOfVocabularyText(line.substr(0, separator));
        const std::optional<std::string> right = bytesOfVocabularyText(line.substr(separator + 1));
        if (!left || !right) {
            throw invalid();
        }
        const auto leftToken = tokenOfBytes.find(*left);
        const auto rightToken = tokenOfBytes.find(*right);
        const auto joinedToken = tokenOfBytes.find(*left + *right);
        if (leftToken == tokenOfBytes.end() || rightToken == tokenOfBytes.end()
            || joinedToken == tokenOfBytes.end()) {
            throw GPT2VocabularyError("GPT-2 vocabulary file " + mergesPath.string() + " line "
                                      + std::to_string(lineIndex + 1) + " joins tokens that "
                                      + encoderPath.filename().string() + " does not have");
        }
        if (rank == noRank - 1) {
            throw invalid();
        }
        std::int32_t& created = createdAtRank[static_cast<std::size_t>(joinedToken->second)];
        if (created != neverCreated) {
            throw GPT2VocabularyError("GPT-2 vocabulary file " + mergesPath.string() + " line "
                                      + std::to_string(lineIndex + 1) + " makes a token an earlier rule already makes");
        }
        created = rank;
        rules.push_back(Rule{leftToken->second, rightToken->second, lineIndex + 1});
        loaded->merges.insert(leftToken->second, rightToken->second, Merge{rank, joinedToken->second});
        ++rank;
    }
    if (rank == 0) {
        throw GPT2VocabularyError("GPT-2 vocabulary file " + mergesPath.string() + " holds no merge rules");
    }
    // A rule may only join tokens that earlier rules make (or single bytes): merging then
    // never creates a pair that outranks the merge itself, which the encoder relies on.
    for (std::size_t ruleRank = 0; ruleRank < rules.size(); ++ruleRank) {
        for (const std::int32_t part : {rules[ruleRank].left, rules[ruleRank].right}) {
            const std::int32_t created = createdAtRank[static_cast<std::size_t>(part)];
            if (created != neverCreated && created >= static_cast<std::int32_t>(ruleRank)) {
                throw GPT2VocabularyError("GPT-2 vocabulary file " + mergesPath.string() + " line "
                                          + std::to_string(rules[ruleRank].line)
                                          + " uses a token that only a later rule makes");
            }
        }
    }
    vocabulary = std::move(loaded);
}

GPT2Tokenizer::~GPT2Tokenizer() = default;

std::size_t GPT2Tokenizer::vocabularySize() const {
    return vocabulary->bytesOfToken.size();
}

void GPT2Tokenizer::clearCache() {
    cache->clear();
}

std::vector<std::string_view> GPT2Tokenizer::preTokens(std::string_view text) {
    std::vector<std::string_view> pieces;
    forEachPreToken(text, [&](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

// Applies the merge rules to one piece: always the pair of lowest rank next, the
// leftmost among equals, until no adjacent pair has a rule. Appends the tokens.
void GPT2Tokenizer::mergePiece(std::string_view piece, std::vector<std::int32_t>& output) const {
    const Vocabulary& vocab = *vocabulary;
    const std::size_t length = piece.size();
    const auto byteToken = [&](std::size_t index) {
        return vocab.tokenOfByte[static_cast<std::uint8_t>(piece[index])];
    };

    if (length <= shortPieceLimit) {
        std::array<std::int32_t, shortPieceLimit> tokens;
        std::array<Merge, shortPieceLimit> pairs; // pairs[i] joins tokens[i] and tokens[i + 1]
        std::size_t count = length;
        for (std::size_t index = 0; index < count; ++index) {
            tokens[index] = byteToken(index);
        }
        const auto pairAt = [&](std::size_t index) {
            const Merge* merge = vocab.merges.find(tokens[index], tokens[index + 1]);
            return merge != nullptr ? *merge : Merge{noRank, -1};
        };
        for (std::size_t index = 0; index + 1 < count; ++index) {
            pairs[index] = pairAt(index);
        }
        while (count > 1) {
            std::size_t best = 0;
            for (std::size_t index = 1; index + 1 < count; ++index) {
                if (pairs[index].rank < pairs[best].rank) {
                    best = index;
                }
            }
            if (pairs[best].rank == noRank) {
                break;
            }
            // Join tokens[best] and tokens[best + 1]; close the gap in both arrays.
            tokens[best] = pairs[best].result;
            for (std::size_t index = best + 1; index + 1 < count; ++index) {
                tokens[index] = tokens[index + 1];
            }
            for (std::size_t index = best + 1; index + 2 < count; ++index) {
                pairs[index] = pairs[index + 1];
            }
            --count;
            if (best + 1 < count) {
                pairs[best] = pairAt(best);
            }
            if (best > 0) {
                pairs[best - 1] = pairAt(best - 1);
            }
        }
        output.insert(output.end(), tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count));
        return;
    }

    // Long pieces: a doubly linked list of symbols and a queue of candidate pairs keyed
    // by (rank, left position). A candidate is stale once either side has changed; it is
    // then skipped. Every pair a merge creates has a higher rank than the merge (checked
    // when loading), so keys come out in rising order and a radix queue serves.
    struct Symbol {
        std::int32_t token;
        std::int32_t previous;
        std::int32_t next;
    };
    struct Candidate {
        std::uint64_t key;
        std::int32_t right;
        std::int32_t leftToken;
        std::int32_t rightToken;
        std::int32_t result;
        std::int32_t left() const { return static_cast<std::int32_t>(key & 0xFFFFFFFFu); }
    };
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw GPT2VocabularyError("text piece too long to encode");
    }
    const auto symbolCount = static_cast<std::int32_t>(length);
    std::vector<Symbol> symbols(length);
    for (std::int32_t index = 0; index < symbolCount; ++index) {
        symbols[static_cast<std::size_t>(index)] =
            Symbol{byteToken(static_cast<std::size_t>(index)), index - 1, index + 1 < symbolCount ? index + 1 : -1};
    }
    RisingQueue<Candidate> candidates;
    // Offers the pair that starts at symbol `left`, if it has a right neighbour and a rule.
    const auto offer = [&](std::int32_t left) {
        const Symbol& leftSymbol = symbols[static_cast<std::size_t>(left)];
        if (leftSymbol.next < 0) {
            return;
        }
        const std::int32_t rightToken = symbols[static_cast<std::size_t>(leftSymbol.next)].token;
        if (const Merge* merge = vocab.merges.find(leftSymbol.token, rightToken)) {
            const std::uint64_t key = (static_cast<std::uint64_t>(merge->rank) << 32) | static_cast<std::uint32_t>(left);
            candidates.push(Candidate{key, leftSymbol.next, leftSymbol.token, rightToken, merge->result});
        }
    };
    for (std::int32_t index = 0; index + 1 < symbolCount; ++index) {
        offer(index);
    }
    while (!candidates.empty()) {
        const Candidate candidate = candidates.pop();
        Symbol& left = symbols[static_cast<std::size_t>(candidate.left())];
        if (left.token != candidate.leftToken || left.next != candidate.right) {
            continue;
        }
        Symbol& right = symbols[static_cast<std::size_t>(candidate.right)];
        if (right.token != candidate.rightToken) {
            continue;
        }
        left.token = candidate.result;
        left.next = right.next;
        if (right.next >= 0) {
            symbols[static_cast<std::size_t>(right.next)].previous = candidate.left();
        }
        right.token = -1;
        if (left.previous >= 0) {
            offer(left.previous);
        }
        offer(candidate.left());
    }
    for (std::int32_t index = 0; index >= 0; index = symbols[static_cast<std::size_t>(index)].next) {
        output.push_back(symbols[static_cast<std::size_t>(index)].token);
    }
}

template <typename Sink>
void GPT2Tokenizer::encodeInto(std::string_view text, Sink&& sink) {
    Cache& memo = *cache;
    forEachPreToken(text, [&](std::string_view piece) {
        if (piece.size() == 1) {
            const std::int32_t token = vocabulary->tokenOfByte[static_cast<std::uint8_t>(piece[0])];
            sink(&token, 1);
            return;
        }
        const bool cacheable = memo.capacity > 0 && piece.size() <= cacheablePieceLimit;
        if (cacheable) {
            const auto found = memo.entries.find(piece);
            if (found != memo.entries.end()) {
                sink(memo.tokens.data() + found->second.offset, found->second.count);
                return;
            }
        }
        scratch.clear();
        mergePiece(piece, scratch);
        sink(scratch.data(), scratch.size());
        if (cacheable) {
            if (memo.entries.size() >= memo.capacity) {
                // Starting over keeps the memory bounded without tracking recency.
                memo.clear();
            }
            const Cache::Entry entry{static_cast<std::uint32_t>(memo.tokens.size()),
                                     static_cast<std::uint32_t>(scratch.size())};
            memo.tokens.insert(memo.tokens.end(), scratch.begin(), scratch.end());
            memo.entries.emplace(std::string(piece), entry);
        }
    });
}

std::vector<std::int32_t> GPT2Tokenizer::encode(std::string_view text) {
    std::vector<std::int32_t> tokens;
    tokens.reserve(text.size() / 4 + 1);
    encodeInto(text, [&](const std::int32_t* piece, std::size_t count) { tokens.insert(tokens.end(), piece, piece + count); });
    return tokens;
}

std::int64_t GPT2Tokenizer::countTokens(std::string_view text) {
    std::int64_t count = 0;
    encodeInto(text, [&](const std::int32_t*, std::size_t pieceCount) { count += static_cast<std::int64_t>(pieceCount); });
    return count;
}

std::string GPT2Tokenizer::decode(const std::vector<std::int32_t>& tokens) const {
    std::string bytes;
    for (const std::int32_t token : tokens) {
        if (token < 0 || static_cast<std::size_t>(token) >= vocabulary->bytesOfToken.size()) {
            throw GPT2VocabularyError("token identifier " + std::to_string(token) + " is not in the GPT-2 vocabulary");
        }
        bytes += vocabulary->bytesOfToken[static_cast<std::size_t>(token)];
    }
    return bytes;
}

} // namespace brinkvault
