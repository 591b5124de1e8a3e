#pragma once
// Operations on UTF-8 text as the platform's strings offer them: trimming, case
// mapping, user-perceived characters, locale-aware comparison, and C-locale formatting and
// reading of numbers.
// Every function may be called from any thread.

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UnicodeScalar.h"

namespace brinkvault::platform {

// Removes isWhitespaceOrNewline() scalars at both ends (so U+00A0 goes, U+200B stays).
std::string trimmed(std::string_view text);
// Empty after trimming.
bool isBlank(std::string_view text);

// Full Unicode case mapping under the root locale: "İ" lowercases to "i̇"
// (U+0069 U+0307), "ß" uppercases to "SS". Malformed UTF-8 reads as U+FFFD.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Each word (by ICU word breaks) with its first letter upper-cased and the rest
// lower-cased: "my chime 01" → "My Chime 01", "ALERT" → "Alert".
std::string capitalized(std::string_view text);

// User-perceived characters (extended grapheme clusters): a flag, a ZWJ family and
// "e" with a combining accent each count once.
std::size_t graphemeCount(std::string_view text);
std::vector<std::string> graphemes(std::string_view text);
// The first `count` characters, or the whole text when it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);
// The last `count` characters, or the whole text when it has fewer.
std::string graphemeSuffix(std::string_view text, std::size_t count);
// No value for empty text.
std::optional<std::string> firstGrapheme(std::string_view text);

// ICU collation of the current locale at tertiary strength, with canonically
// equivalent texts equal: "alpha" < "Beta" < "Zeta" in en_US, and "alpha" and "Alpha"
// differ. The POSIX locale collates as the root locale rather than by code point,
// since names shown to a user should never sort "Zeta" before "alpha".
std::weak_ordering localizedCompare(std::string_view left, std::string_view right);
std::weak_ordering localizedCompare(std::string_view left, std::string_view right,
                                    std::string_view localeIdentifier);

// True when `needle` occurs in `haystack` ignoring case but not accents, under the
// current locale's collation; an empty needle is never found.
bool localizedCaseInsensitiveContains(std::string_view haystack, std::string_view needle);

// Canonical composition (NFC): "e" + U+0301 becomes "é", U+212A KELVIN SIGN becomes "K".
// Malformed UTF-8 reads as U+FFFD.
std::string canonicalComposition(std::string_view text);
// Equal under canonical equivalence, as the platform's strings compare: a composed and a
// decomposed "é" are equal, while "é" and "e" are not.
bool isCanonicallyEquivalent(std::string_view left, std::string_view right);
// The code-point order of the NFC forms: canonically equivalent texts are equal, others
// order by their first differing scalar (no locale, no collation).
std::strong_ordering canonicalCodePointOrder(std::string_view left, std::string_view right);

// printf-style text in the "C" locale whatever LC_NUMERIC says: "%.1f" of 0.5 is
// "0.5" even where the user's decimal separator is a comma.
std::string cFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A decimal number at the start of `text`, read in the "C" locale whatever LC_NUMERIC says:
// an optional "+" or "-", digits with an optional "." fraction (or a fraction alone), an
// optional exponent; no blank before it, no hexadecimal, no "inf" or "nan". A magnitude
// beyond a double's range reads as ±infinity and one below its smallest as ±0, as strtod
// gives them, with `outOfRange` set. None when the text does not start with a number.
struct LeadingNumber {
    double value = 0;
    std::size_t length = 0; // the bytes the number takes, its sign included
    bool outOfRange = false;
};
std::optional<LeadingNumber> leadingNumber(std::string_view text);

// The shortest text that reads back as the same double; integral values carry no
// ".0" (1.0 → "1", 0.1 → "0.1", 1e22 → "1e+22"); "nan", "inf", "-inf" otherwise.
std::string shortestRoundTripText(double value);

// The platform's numeric string comparison: where both texts hold a run of ASCII digits
// at the same place the runs compare by value (so "1.9" < "1.10", and "1.02" equals
// "1.2"); other characters compare by code point, case-sensitively; the first difference
// decides and a text that ends first orders first ("1.0" < "1.0.0"). Nothing is trimmed.
std::weak_ordering numericCompare(std::string_view left, std::string_view right);

} // namespace brinkvault::platform
