#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "platform/CLocale.h"
#include "platform/ICUSupport.h"
#include "platform/Locale.h"

namespace brinkvault::platform {
namespace {

using icusupport::toUnicodeString;
using icusupport::toUTF8;

using icusupport::UTextCloser;
using icusupport::UTextPointer;

// Grapheme boundaries as byte offsets into `text`; the first is 0 and the last is
// text.size() (a single 0 for empty text).
std::vector<std::size_t> graphemeBoundaries(std::string_view text, std::size_t limit = SIZE_MAX) {
    // Made on this thread's first call; a thread whose first try failed (no memory) tries
    // again at its next call rather than take every text for one grapheme from then on.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (iterator == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status)) iterator = std::move(made);
    }
    std::vector<std::size_t> boundaries{0};
    if (text.empty() || iterator == nullptr) {
        if (!text.empty()) {
            boundaries.push_back(text.size());
        }
        return boundaries;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Offsets of a UTF-8 UText are byte offsets into the original text.
    UTextPointer utf8(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    iterator->setText(utf8.get(), status);
    if (U_FAILURE(status)) {
        boundaries.push_back(text.size());
        return boundaries;
    }
    for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE && boundaries.size() <= limit;
         boundary = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(boundary));
    }
    // The iterator must not keep pointing at text that is about to go away.
    UErrorCode resetStatus = U_ZERO_ERROR;
    UTextPointer empty(utext_openUTF8(nullptr, "", 0, &resetStatus));
    iterator->setText(empty.get(), resetStatus);
    return boundaries;
}

bool isPOSIXLocale(const icu::Locale& locale) {
    return std::string_view(locale.getVariant()) == "POSIX";
}

icu::RuleBasedCollator* collator(std::string_view localeIdentifier, icu::Collator::ECollationStrength strength) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::RuleBasedCollator>> collators;
    const std::string key = std::string(localeIdentifier) + "|" + std::to_string(static_cast<int>(strength));
    return icusupport::perThread(collators, key, [&]() -> std::unique_ptr<icu::RuleBasedCollator> {
        icu::Locale locale(std::string(localeIdentifier).c_str());
        if (isPOSIXLocale(locale)) {
            locale = icu::Locale::getRoot();
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        auto* ruleBased = dynamic_cast<icu::RuleBasedCollator*>(made.get());
        if (U_FAILURE(status) || ruleBased == nullptr) {
            return nullptr;
        }
        made.release();
        std::unique_ptr<icu::RuleBasedCollator> result(ruleBased);
        result->setStrength(strength);
        result->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        return result;
    });
}

} // namespace

std::string trimmed(std::string_view text) {
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t start = 0;
    while (start < length) {
        std::int64_t next = start;
        UChar32 scalar = 0;
        U8_NEXT(text.data(), next, length, scalar);
        if (scalar < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(scalar))) {
            break;
        }
        start = next;
    }
    std::int64_t end = length;
    while (end > start) {
        // Step back over continuation bytes to a lead byte, then decode forwards; the
        // scalar counts only when it ends exactly at `end` (ICU's backward macro is
        // limited to 32-bit offsets).
        std::int64_t previous = end - 1;
        while (previous > start && end - previous < 4 && U8_IS_TRAIL(static_cast<uint8_t>(text[previous]))) {
            --previous;
        }
        std::int64_t next = previous;
        UChar32 scalar = 0;
        U8_NEXT(text.data(), next, length, scalar);
        if (next != end || scalar < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(scalar))) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}

std::string lowercased(std::string_view text) {
    return toUTF8(toUnicodeString(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    return toUTF8(toUnicodeString(text).toUpper(icu::Locale::getRoot()));
}

std::string capitalized(std::string_view text) {
    // ICU's titlecasing walks word breaks, upper-cases each word's first letter and
    // lower-cases the rest, as the platform's capitalized strings do.
    return toUTF8(toUnicodeString(text).toTitle(nullptr, icu::Locale::getRoot()));
}

std::size_t graphemeCount(std::string_view text) {
    return graphemeBoundaries(text).size() - 1;
}

std::vector<std::string> graphemes(std::string_view text) {
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    std::vector<std::string> result;
    result.reserve(boundaries.size() - 1);
    for (std::size_t index = 1; index < boundaries.size(); ++index) {
        result.emplace_back(text.substr(boundaries[index - 1], boundaries[index] - boundaries[index - 1]));
    }
    return result;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text, count);
    return std::string(text.substr(0, boundaries[std::min(count, boundaries.size() - 1)]));
}

std::string graphemeSuffix(std::string_view text, std::size_t count) {
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    const std::size_t total = boundaries.size() - 1;
    if (count >= total) return std::string(text);
    return std::string(text.substr(boundaries[total - count]));
}

std::optional<std::string> firstGrapheme(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return graphemePrefix(text, 1);
}

std::weak_ordering localizedCompare(std::string_view left, std::string_view right) {
    return localizedCompare(left, right, currentLocaleIdentifier());
}

std::weak_ordering localizedCompare(std::string_view left, std::string_view right, std::string_view localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = UCOL_EQUAL;
    icu::RuleBasedCollator* tertiary = collator(localeIdentifier, icu::Collator::TERTIARY);
    if (tertiary != nullptr) {
        result = tertiary->compareUTF8(icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
                                       icu::StringPiece(right.data(), static_cast<int32_t>(right.size())), status);
    }
    if (tertiary == nullptr || U_FAILURE(status)) {
        result = left < right ? UCOL_LESS : (left == right ? UCOL_EQUAL : UCOL_GREATER);
    }
    switch (result) {
    case UCOL_LESS: return std::weak_ordering::less;
    case UCOL_GREATER: return std::weak_ordering::greater;
    default: return std::weak_ordering::equivalent;
    }
}

bool localizedCaseInsensitiveContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty() || haystack.empty()) {
        return false;
    }
    icu::RuleBasedCollator* secondary = collator(currentLocaleIdentifier(), icu::Collator::SECONDARY);
    if (secondary == nullptr) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = toUnicodeString(needle);
    const icu::UnicodeString text = toUnicodeString(haystack);
    icu::StringSearch search(pattern, text, secondary, nullptr, status);
    if (U_FAILURE(status)) {
        return false;
    }
    const int32_t found = search.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

std::string cFormat(const char* format, ...) {
    const CLocaleScope cNumbers;
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}

namespace {

// For a decimal number without its sign that a double cannot hold: whether it is too large
// rather than too small, that is whether it is at least 1. Its first significant digit
// stands `place` digits before the point (0 right after it, -1 after one zero, …), and
// the exponent moves it.
bool isBeyondLargestDouble(std::string_view number) {
    const std::size_t exponentAt = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponentAt);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t firstSignificant = mantissa.find_first_of("123456789");
    if (firstSignificant == std::string_view::npos) return false;
    const auto place = firstSignificant < point ? static_cast<std::int64_t>(point - firstSignificant)
                                                : -static_cast<std::int64_t>(firstSignificant - point - 1);
    if (exponentAt == std::string_view::npos) return place > 0;
    std::string_view exponentText = number.substr(exponentAt + 1);
    if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
    std::int64_t exponent = 0;
    const auto [end, error] = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // An exponent past 64 bits outweighs any number of digits.
    if (error == std::errc::result_out_of_range) return !exponentText.starts_with('-');
    return exponent > -place; // place + exponent > 0, without overflowing
}

} // namespace

std::optional<LeadingNumber> leadingNumber(std::string_view text) {
    std::size_t signLength = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        signLength = 1;
    }
    const std::string_view unsignedText = text.substr(signLength);
    // from_chars would also read "inf", "nan" and "infinity", which are no decimal numbers.
    if (unsignedText.empty()) return std::nullopt;
    const char first = unsignedText.front();
    if (!((first >= '0' && first <= '9') || first == '.')) return std::nullopt;
    LeadingNumber number;
    const char* last = unsignedText.data() + unsignedText.size();
    const auto [end, error] = std::from_chars(unsignedText.data(), last, number.value, std::chars_format::general);
    if (error == std::errc::invalid_argument) return std::nullopt;
    const std::string_view read(unsignedText.data(), static_cast<std::size_t>(end - unsignedText.data()));
    if (error == std::errc::result_out_of_range) {
        number.outOfRange = true;
        number.value = isBeyondLargestDouble(read) ? HUGE_VAL : 0.0;
    }
    if (negative) number.value = -number.value;
    number.length = signLength + read.size();
    return number;
}

std::string shortestRoundTripText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// MARK: Canonical equivalence

namespace {

bool isASCIIText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

const icu::Normalizer2* composingNormalizer() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? normalizer : nullptr;
    }();
    return instance;
}

// The NFC form in UTF-16; text already in NFC (most text) is returned without a copy
// through the normalizer.
icu::UnicodeString composedUnicode(std::string_view text) {
    icu::UnicodeString source = toUnicodeString(text);
    const icu::Normalizer2* normalizer = composingNormalizer();
    if (!normalizer) return source;
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status)) return source;
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = normalizer->normalize(source, status);
    return U_SUCCESS(status) ? composed : source;
}

} // namespace

// ASCII is its own NFC form, and no two ASCII texts are equivalent unless equal; the
// fast paths spare the conversion for the texts that dominate stored data.
std::string canonicalComposition(std::string_view text) {
    if (isASCIIText(text)) return std::string(text);
    return toUTF8(composedUnicode(text));
}

bool isCanonicallyEquivalent(std::string_view left, std::string_view right) {
    if (left == right) return true;
    if (isASCIIText(left) && isASCIIText(right)) return false;
    return composedUnicode(left) == composedUnicode(right);
}

std::strong_ordering canonicalCodePointOrder(std::string_view left, std::string_view right) {
    if (isASCIIText(left) && isASCIIText(right)) return left <=> right;
    const std::int8_t order = composedUnicode(left).compareCodePointOrder(composedUnicode(right));
    if (order < 0) return std::strong_ordering::less;
    if (order > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

} // namespace brinkvault::platform
