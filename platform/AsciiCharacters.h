#pragma once
// Character classes of the ASCII range alone. The <cctype> predicates follow LC_CTYPE, so
// under a single-byte locale (de_DE.ISO-8859-1) they take bytes such as 0xE9 for letters;
// names, keys and file names must be checked alike in every locale.

namespace brinkvault::platform {

constexpr bool isAsciiLetter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

constexpr bool isAsciiDigit(char character) { return character >= '0' && character <= '9'; }

constexpr bool isAsciiLetterOrDigit(char character) { return isAsciiLetter(character) || isAsciiDigit(character); }

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isAsciiWhitespace(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

} // namespace brinkvault::platform
