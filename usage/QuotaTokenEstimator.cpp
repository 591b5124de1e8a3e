/*
 * Estimates a billable token count for UTF-8 text. estimateTokens repairs ill-formed bytes, trims
 * the text and asks contentKind how to count it. General text goes through the instance's GPT-2
 * tokenizer under encoderLock; code and CJK text are counted in grapheme clusters scaled by a
 * fixed ratio. Every count then gets a 20 % margin, rounded up. contentKind first asks
 * looksLikeCode, which tests for fences, case-folded keywords, symbol density and indentation;
 * otherwise it weighs scalars in the CJK ranges against letters. The helpers in the anonymous
 * namespace keep no state between calls.
 */
#include "usage/QuotaTokenEstimator.h"

#include "platform/Text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <string>

namespace brinkvault {

namespace {

// Each keyword counts at most once in keywordHits. The trailing space or bracket keeps most of
// them from matching inside longer words, so "letter" does not contain "let ".
constexpr std::array<std::string_view, 21> codeKeywords = {
    "func ", "class ", "struct ", "enum ", "let ",  "var ",  "import ", "return ", "if ",   "else", "for ",
    "while ", "switch ", "case ", "const ", "def ", "SELECT ", "FROM ", "WHERE ", "<div", "</",
};

// The backslash must be escaped here: a bare "\`" would silently lose it.
constexpr std::string_view codeSymbols = "{}[]()<>;=+-*/%&_#@:|\\`$";
// The byte table below is built from this string, so any change to the string must also change
// this count.
static_assert(codeSymbols.size() == 24);

// A lookup by byte value. Every symbol is ASCII, and no byte of a multi-byte UTF-8 sequence is
// below 0x80, so a byte test in looksLikeCode never matches part of a longer character.
constexpr std::array<bool, 256> codeSymbolBytes = [] {
    std::array<bool, 256> table{};
    for (const char symbol : codeSymbols) {
        table[static_cast<unsigned char>(symbol)] = true;
    }
    return table;
}();

struct ScalarRange {
    UChar32 first;
    UChar32 last;
};
// Inclusive scalar ranges tested by isCJK. Each range is checked in turn, so their order does not
// matter.
constexpr std::array<ScalarRange, 6> cjkRanges = {{
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xF900, 0xFAFF},
    {0x20000, 0x2A6DF},
    {0x2A700, 0x2EBEF},
    {0x30000, 0x3134F},
}};

// A linear scan: a scalar matches when it lies between first and last of some range, both ends
// included.
bool isCJK(UChar32 scalar) {
    for (const ScalarRange& range : cjkRanges) {
        if (scalar >= range.first && scalar <= range.last) {
            return true;
        }
    }
    return false;
}

// The ICU UTF-8 macros read unsigned bytes, so the chars are viewed as uint8_t.
const std::uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Calls visit once per scalar. U8_NEXT_OR_FFFD always advances index and yields U+FFFD for an
// ill-formed sequence, so every byte is covered and the loop always ends.
template <typename Visitor>
void forEachScalar(std::string_view text, Visitor&& visit) {
    const std::uint8_t* data = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t index = 0;
    while (index < size) {
        UChar32 scalar = 0;
        U8_NEXT_OR_FFFD(data, index, size, scalar);
        visit(scalar);
    }
}

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, as the platform's
// strings hold it; `storage` keeps the repaired copy when one is needed.
std::string_view wellFormed(std::string_view text, std::string& storage) {
    const std::uint8_t* data = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t index = 0;
    bool repaired = false;
    while (index < size) {
        const std::size_t start = index;
        UChar32 scalar = 0;
        // U8_NEXT sets a negative scalar for an ill-formed sequence and still moves past it.
        U8_NEXT(data, index, size, scalar);
        // The first bad sequence copies the good prefix into storage, and every later piece is
        // appended after it. For example, "a", a stray 0xFF byte and "b" become "a", U+FFFD and
        // "b".
        if (scalar < 0) {
            if (!repaired) {
                storage.assign(text.substr(0, start));
                repaired = true;
            }
            storage += "\xEF\xBF\xBD";
        } else if (repaired) {
            storage.append(text.substr(start, index - start));
        }
    }
    // When repaired, the view points into storage, so the caller must keep storage alive while it
    // uses the result.
    return repaired ? std::string_view(storage) : text;
}

// Case-insensitive matching follows the current locale; the Turkic languages fold the
// dotted and dotless I differently. Read at call time so a changed environment counts.
bool currentLocaleIsTurkic() {
    // The first variable that is set and not empty decides, and later ones are not read. Its
    // language is the part before the first of _ - . @, so "tr_TR.UTF-8" gives "tr" and counts as
    // Turkic, while "en_US" does not.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        const std::string_view locale(value);
        const std::string_view language = locale.substr(0, locale.find_first_of("_-.@"));
        return language == "tr" || language == "az";
    }
    return false;
}

// Full case folding of a well-formed text. Folding maps each scalar on its own, so the
// text can be folded in pieces cut at scalar boundaries (ICU takes 32-bit lengths).
std::string caseFolded(std::string_view text, UCaseMap* caseMap) {
    // Pieces of 1 MiB keep each length within ICU's 32-bit range.
    constexpr std::size_t chunkSize = 1 << 20;
    std::string folded;
    folded.reserve(text.size() + text.size() / 8 + 16);
    std::string buffer;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = std::min(text.size(), begin + chunkSize);
        // Moves end back past UTF-8 continuation bytes (10xxxxxx), so a piece never splits a
        // scalar.
        while (end < text.size() && end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        const std::string_view chunk = text.substr(begin, end - begin);
        // Three output bytes per input byte plus slack usually suffices. On overflow, ICU reports
        // the needed length, and the piece is folded again into a buffer of that size.
        buffer.resize(chunk.size() * 3 + 16);
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length = ucasemap_utf8FoldCase(caseMap, buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                                          chunk.data(), static_cast<std::int32_t>(chunk.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            buffer.resize(static_cast<std::size_t>(length));
            status = U_ZERO_ERROR;
            ucasemap_utf8FoldCase(caseMap, buffer.data(), length, chunk.data(), static_cast<std::int32_t>(chunk.size()),
                                  &status);
        }
        if (U_FAILURE(status)) {
            folded.append(chunk); // keeps the search going on the unfolded bytes
        } else {
            folded.append(buffer.data(), static_cast<std::size_t>(length));
        }
        begin = end;
    }
    return folded;
}

// Keywords found (each once), stopping at `enough`.
int keywordHits(std::string_view text, int enough) {
    UErrorCode status = U_ZERO_ERROR;
    // The folding option follows currentLocaleIsTurkic, which reads the environment on every call.
    UCaseMap* caseMap = ucasemap_open(
        "", currentLocaleIsTurkic() ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        return 0;
    }
    const std::string foldedText = caseFolded(text, caseMap);
    int hits = 0;
    for (const std::string_view keyword : codeKeywords) {
        // Each keyword is folded with the same map as the text, so "SELECT " also matches "select
        // ". The loop stops once `enough` distinct keywords are found.
        if (foldedText.find(caseFolded(keyword, caseMap)) != std::string::npos && ++hits >= enough) {
            break;
        }
    }
    ucasemap_close(caseMap);
    return hits;
}

// True when a scalar joins the character before it, so a prefix ending there would
// cut a character in two.
bool continuesCharacter(UChar32 scalar) {
    // Reads the scalar's Grapheme_Cluster_Break property from ICU.
    const auto breakKind = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(scalar, UCHAR_GRAPHEME_CLUSTER_BREAK));
    return breakKind == U_GCB_EXTEND || breakKind == U_GCB_ZWJ || breakKind == U_GCB_SPACING_MARK;
}

bool startsIndented(std::string_view line) {
    if (line.starts_with('\t')) {
        return true; // a tab is a control: it never combines with what follows
    }
    if (!line.starts_with("    ")) {
        return false;
    }
    // The substring runs to the end of the text, so a size of exactly four means the text ends
    // right after the spaces.
    if (line.size() == 4) {
        return true;
    }
    std::size_t index = 4;
    UChar32 scalar = 0;
    // If the fifth scalar extends the fourth space (an extend, ZWJ or spacing mark), that space
    // forms one character with it, and the line does not count as indented.
    U8_NEXT_OR_FFFD(bytesOf(line), index, line.size(), scalar);
    return !continuesCharacter(scalar);
}

// The number of user-perceived characters (extended grapheme clusters).
std::int64_t characterCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // Breaks are walked over the UTF-8 directly. Each boundary after the first closes one cluster,
    // so empty text gives 0, and "e" followed by a combining accent gives 1.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks, utext, &status);
    }
    std::int64_t count = 0;
    if (U_SUCCESS(status)) {
        ubrk_first(breaks);
        while (ubrk_next(breaks) != UBRK_DONE) {
            ++count;
        }
    } else {
        // When ICU could not be set up, scalars are counted instead.
        forEachScalar(text, [&](UChar32) { ++count; }); // scalars are the closest stand-in
    }
    ubrk_close(breaks);
    utext_close(utext);
    return count;
}

// ceil(value * numerator / denominator) for value >= 0, saturating.
std::int64_t scaledRoundedUp(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    // An overflowing product saturates at the int64 maximum. Otherwise the division rounds up: 7 *
    // 3 / 2 is 21 / 2, which is 10 remainder 1, giving 11.
    std::int64_t product = 0;
    if (__builtin_mul_overflow(value, numerator, &product)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return product / denominator + (product % denominator != 0 ? 1 : 0);
}

} // namespace

QuotaTokenEstimator& QuotaTokenEstimator::shared() {
    // A function-local static: its first initialisation is thread-safe, and if the constructor
    // throws, the next call runs it again.
    static QuotaTokenEstimator instance;
    return instance;
}

QuotaTokenEstimator::QuotaTokenEstimator()
    : encoder(std::make_unique<GPT2Tokenizer>(GPT2Tokenizer::defaultDirectory())) {}

QuotaTokenEstimator::~QuotaTokenEstimator() = default;

std::int64_t QuotaTokenEstimator::estimateTokens(std::string_view text) const {
    std::string repairedStorage;
    // The text is repaired before trimming, so trimming sees well-formed text. repairedStorage
    // outlives any view that wellFormed returns into it.
    const std::string content = platform::trimmed(wellFormed(text, repairedStorage));
    if (content.empty()) {
        return 0;
    }

    std::int64_t count = 0;
    switch (contentKind(content)) {
    case ContentKind::general: {
        // Only the tokenizer is serialised, and the lock is held for this one count.
        std::lock_guard<std::mutex> lock(encoderLock);
        count = encoder->countTokens(content);
        break;
    }
    case ContentKind::cjk:
        // 1.5 tokens per grapheme cluster, rounded up: 7 characters give 21 / 2, which is 11
        // tokens.
        count = scaledRoundedUp(characterCount(content), 3, 2);
        break;
    case ContentKind::code:
        // One token per 3.5 characters, rounded up: 10 characters give 20 / 7, which is 3 tokens.
        count = scaledRoundedUp(characterCount(content), 2, 7);
        break;
    }
    // A count of zero stays zero rather than gaining the margin.
    if (count < 1) {
        return 0;
    }
    // The 20 % margin is rounded up: 10 becomes 12, and 11 becomes 66 / 5, which is 14.
    return scaledRoundedUp(count, 6, 5);
}

QuotaTokenEstimator::ContentKind QuotaTokenEstimator::contentKind(std::string_view text) {
    // Code is checked first, so code that contains CJK text counts as code.
    if (looksLikeCode(text)) {
        return ContentKind::code;
    }
    std::int64_t cjkCount = 0;
    std::int64_t letterCount = 0;
    forEachScalar(text, [&](UChar32 scalar) {
        if (scalar < 0x80) {
            // OR-ing with 0x20 maps 'A'–'Z' onto 'a'–'z', so one range test covers both cases.
            // Other ASCII scalars count toward nothing.
            letterCount += ((scalar | 0x20) >= 'a' && (scalar | 0x20) <= 'z') ? 1 : 0;
            return;
        }
        if (isCJK(scalar)) {
            ++cjkCount;
        }
        // A non-ASCII letter or mark counts as a letter unless it has the Ideographic property.
        // Scalars in the CJK ranges are tallied separately above.
        if ((U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK)) != 0 && !u_hasBinaryProperty(scalar, UCHAR_IDEOGRAPHIC)) {
            ++letterCount;
        }
    });
    if (cjkCount == 0) {
        return ContentKind::general;
    }
    // Short texts, with 15 letters or fewer, need at least 8 CJK scalars.
    if (letterCount <= 15) {
        return cjkCount >= 8 ? ContentKind::cjk : ContentKind::general;
    }
    // Longer texts need at least half as many CJK scalars as letters, with the half rounded down:
    // 31 letters and 15 CJK scalars give 15 ≥ 15, so the text is cjk.
    return cjkCount >= letterCount / 2 ? ContentKind::cjk : ContentKind::general;
}

bool QuotaTokenEstimator::looksLikeCode(std::string_view text) {
    // A fence of three backticks anywhere in the text decides at once.
    if (text.find("```") != std::string_view::npos) {
        return true;
    }
    // Two distinct keywords are enough, and keywordHits stops counting at two.
    if (keywordHits(text, 2) >= 2) {
        return true;
    }

    // A line feed is a lone LF: CR LF is one character of its own, and it neither counts
    // here nor starts a line below.
    std::int64_t lineFeeds = 0;
    std::int64_t symbols = 0;
    std::int64_t scalars = 0;
    // The text's first line is checked here; each later line is checked after its line feed below.
    std::int64_t indentedLines = startsIndented(text) ? 1 : 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // Any byte that is not a continuation byte starts a scalar, so this counts scalars without
        // decoding them.
        scalars += (byte & 0xC0) != 0x80 ? 1 : 0;
        symbols += codeSymbolBytes[byte] ? 1 : 0;
        if (byte == '\n' && (index == 0 || text[index - 1] != '\r')) {
            ++lineFeeds;
            indentedLines += startsIndented(text.substr(index + 1)) ? 1 : 0;
        }
    }
    // With fewer than two lone line feeds, neither density nor indentation can make the text code.
    if (lineFeeds < 2) {
        return false;
    }
    const double symbolRatio = static_cast<double>(symbols) / static_cast<double>(std::max<std::int64_t>(scalars, 1));
    // For example, 8 symbols in 100 scalars gives 0.08, which counts as code. Indentation alone
    // needs two indented lines.
    return symbolRatio >= 0.08 || indentedLines >= 2;
}

} // namespace brinkvault
