#pragma once
// Unicode scalars of UTF-8 text and their ICU character properties.
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

namespace brinkvault::platform {

// The scalars of UTF-8 text; each malformed byte sequence reads as one U+FFFD.
std::vector<char32_t> unicodeScalars(std::string_view text);

// UTF-8 of scalars; surrogates and values above U+10FFFF are written as U+FFFD.
std::string stringFromUnicodeScalars(const std::vector<char32_t>& scalars);
void appendUTF8(std::string& text, char32_t scalar);

bool isValidUTF8(std::string_view text);

// The Unicode general categories, named as the platform names them.
enum class GeneralCategory {
    uppercaseLetter, lowercaseLetter, titlecaseLetter, modifierLetter, otherLetter,
    nonspacingMark, spacingMark, enclosingMark,
    decimalNumber, letterNumber, otherNumber,
    connectorPunctuation, dashPunctuation, openPunctuation, closePunctuation,
    initialPunctuation, finalPunctuation, otherPunctuation,
    mathSymbol, currencySymbol, modifierSymbol, otherSymbol,
    spaceSeparator, lineSeparator, paragraphSeparator,
    control, format, surrogate, privateUse, unassigned,
};

GeneralCategory generalCategory(char32_t scalar);

bool isLetter(char32_t scalar);      // L*
bool isMark(char32_t scalar);        // M*
bool isNumber(char32_t scalar);      // N*
bool isPunctuation(char32_t scalar); // P*
bool isSymbol(char32_t scalar);      // S*
// The Unicode White_Space property.
bool isWhitespace(char32_t scalar);
// The set that trimming removes: Zs, U+0009–U+000D, U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t scalar);

// Any ICU binary property, e.g. UCHAR_EMOJI, UCHAR_EMOJI_PRESENTATION,
// UCHAR_EXTENDED_PICTOGRAPHIC, UCHAR_ALPHABETIC.
bool hasBinaryProperty(char32_t scalar, UProperty property);

} // namespace brinkvault::platform
