/*
 * Converts between UTF-8 text and Unicode scalars, using ICU's UTF-8 macros to decode and a
 * hand-written encoder to encode, and answers character-property questions through ICU. Decoding
 * turns each malformed sequence into U+FFFD, and encoding does the same for surrogates and values
 * above U+10FFFF. So text built by stringFromUnicodeScalars is well-formed UTF-8. Every function
 * is independent and keeps no state.
 */
#include "platform/UnicodeScalar.h"

#include <unicode/utf8.h>

namespace brinkvault::platform {

std::vector<char32_t> unicodeScalars(std::string_view text) {
    std::vector<char32_t> scalars;
    // Each scalar takes at least one byte, so the byte count is an upper bound on the number of
    // scalars.
    scalars.reserve(text.size());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        // The macro moves `offset` past the sequence it reads, including a malformed one, so the
        // loop always advances and ends at `length`.
        U8_NEXT_OR_FFFD(text.data(), offset, length, scalar);
        scalars.push_back(static_cast<char32_t>(scalar));
    }
    return scalars;
}

void appendUTF8(std::string& text, char32_t scalar) {
    // UTF-8 cannot encode surrogates. For example, 0xD800 becomes U+FFFD and is written as EF BF
    // BD.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = 0xFFFD;
    }
    // Worked example: U+00E9 is below 0x800, so it takes two bytes: 0xC0|0x03 = 0xC3, then
    // 0x80|0x29 = 0xA9.
    if (scalar < 0x80) {
        text.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::string stringFromUnicodeScalars(const std::vector<char32_t>& scalars) {
    std::string text;
    // One byte per scalar is only the minimum; scalars that need more bytes grow the string as
    // they are appended.
    text.reserve(scalars.size());
    for (const char32_t scalar : scalars) {
        appendUTF8(text, scalar);
    }
    return text;
}

bool isValidUTF8(std::string_view text) {
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        // Unlike the variant used in unicodeScalars, U8_NEXT reports an ill-formed sequence as a
        // negative scalar, which the next check catches.
        U8_NEXT(text.data(), offset, length, scalar);
        if (scalar < 0) {
            return false;
        }
    }
    return true;
}

GeneralCategory generalCategory(char32_t scalar) {
    // The default branch also catches U_UNASSIGNED and any category value not listed above.
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_UPPERCASE_LETTER: return GeneralCategory::uppercaseLetter;
    case U_LOWERCASE_LETTER: return GeneralCategory::lowercaseLetter;
    case U_TITLECASE_LETTER: return GeneralCategory::titlecaseLetter;
    case U_MODIFIER_LETTER: return GeneralCategory::modifierLetter;
    case U_OTHER_LETTER: return GeneralCategory::otherLetter;
    case U_NON_SPACING_MARK: return GeneralCategory::nonspacingMark;
    case U_COMBINING_SPACING_MARK: return GeneralCategory::spacingMark;
    case U_ENCLOSING_MARK: return GeneralCategory::enclosingMark;
    case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::decimalNumber;
    case U_LETTER_NUMBER: return GeneralCategory::letterNumber;
    case U_OTHER_NUMBER: return GeneralCategory::otherNumber;
    case U_CONNECTOR_PUNCTUATION: return GeneralCategory::connectorPunctuation;
    case U_DASH_PUNCTUATION: return GeneralCategory::dashPunctuation;
    case U_START_PUNCTUATION: return GeneralCategory::openPunctuation;
    case U_END_PUNCTUATION: return GeneralCategory::closePunctuation;
    case U_INITIAL_PUNCTUATION: return GeneralCategory::initialPunctuation;
    case U_FINAL_PUNCTUATION: return GeneralCategory::finalPunctuation;
    case U_OTHER_PUNCTUATION: return GeneralCategory::otherPunctuation;
    case U_MATH_SYMBOL: return GeneralCategory::mathSymbol;
    case U_CURRENCY_SYMBOL: return GeneralCategory::currencySymbol;
    case U_MODIFIER_SYMBOL: return GeneralCategory::modifierSymbol;
    case U_OTHER_SYMBOL: return GeneralCategory::otherSymbol;
    case U_SPACE_SEPARATOR: return GeneralCategory::spaceSeparator;
    case U_LINE_SEPARATOR: return GeneralCategory::lineSeparator;
    case U_PARAGRAPH_SEPARATOR: return GeneralCategory::paragraphSeparator;
    case U_CONTROL_CHAR: return GeneralCategory::control;
    case U_FORMAT_CHAR: return GeneralCategory::format;
    case U_SURROGATE: return GeneralCategory::surrogate;
    case U_PRIVATE_USE_CHAR: return GeneralCategory::privateUse;
    default: return GeneralCategory::unassigned;
    }
}

namespace {
bool inCategories(char32_t scalar, uint32_t mask) {
    // U_GET_GC_MASK gives the single bit of the scalar's category, so the AND tests membership in
    // a group mask that spans several categories, such as every letter category.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}
} // namespace

bool isLetter(char32_t scalar) { return inCategories(scalar, U_GC_L_MASK); }
bool isMark(char32_t scalar) { return inCategories(scalar, U_GC_M_MASK); }
bool isNumber(char32_t scalar) { return inCategories(scalar, U_GC_N_MASK); }
bool isPunctuation(char32_t scalar) { return inCategories(scalar, U_GC_P_MASK); }
bool isSymbol(char32_t scalar) { return inCategories(scalar, U_GC_S_MASK); }

bool isWhitespace(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isWhitespaceOrNewline(char32_t scalar) {
    // 0x09–0x0D covers tab, line feed, vertical tab, form feed and carriage return. 0x85, 0x2028
    // and 0x2029 are the other line breaks. Zs adds the space separators, such as U+0020 and
    // U+00A0.
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029 ||
           u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

// Forwards any ICU binary property unchanged, so the answers follow the ICU data linked in.
bool hasBinaryProperty(char32_t scalar, UProperty property) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), property);
}

} // namespace brinkvault::platform
