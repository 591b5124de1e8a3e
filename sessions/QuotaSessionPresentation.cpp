/*
 * Turns stored session titles and message texts into short, readable single lines for display and
 * sharing. cleanedLine is the common step: it takes the first non-empty line, collapses its white
 * space, strips leading bracket tags and can cut it to 64 user-perceived characters.
 * readableTitle, previewText and shareExcerpt choose between the stored title and the transcript's
 * messages. They skip machine identifiers, injected context blocks and session-start banners.
 * Every function works only on its arguments and keeps no state between calls.
 */
#include "sessions/QuotaSessionPresentation.h"

#include <algorithm>
#include <array>

#include "platform/Text.h"
#include "platform/UnicodeScalar.h"

namespace brinkvault::QuotaSessionPresentation {

namespace {

// Matched as prefixes against the lowercased start of a text, so each marker must be written in
// lowercase to ever match.
constexpr std::array<std::string_view, 11> injectedContextMarkers{
    "# agents.md instructions for ",
    "agents.md instructions for ",
    "conversation info (untrusted metadata):",
    "<environment_context>",
    "<app-context>",
    "<permissions instructions>",
    "<collaboration_mode>",
    "<personality_spec>",
    "<apps_instructions>",
    "<skills_instructions>",
    "<subagent_notification>",
};

// Tested against the lowercased start of assistant replies, like the markers above, so these are
// kept lowercase too.
constexpr std::array<std::string_view, 2> sessionStartBanners{
    "new session started \u00B7 model:",
    "\u2705 new session started \u00B7 model:",
};

// Every marker is far shorter than this many bytes, and a scalar takes at most four,
// so lowercasing this much of a long text decides every prefix test.
constexpr std::size_t prefixTestBytes = 256;

bool lowercasedStartsWithAny(std::string_view text, const auto& prefixes) {
    const std::string head = platform::lowercased(text.substr(0, std::min(text.size(), prefixTestBytes)));
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return std::string_view(head).starts_with(prefix); });
}

// Length in bytes of a line break at `position` (U+000A–U+000D, U+0085, U+2028,
// U+2029), else 0. CR LF needs no pairing: the empty piece between them is skipped.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    // The single-byte breaks LF, VT, FF and CR.
    if (byte >= 0x0A && byte <= 0x0D) return 1;
    // U+0085 takes two bytes in UTF-8; the bounds test keeps the second-byte read inside the text.
    if (byte == 0xC2 && position + 1 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x85) return 2;
    // U+2028 and U+2029 share their first two bytes and differ only in the third, so both are
    // checked here.
    if (byte == 0xE2 && position + 2 < text.size() && static_cast<unsigned char>(text[position + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[position + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

// One line with every run of white space ("\s") made one space, trimmed at both ends.
std::string collapsedWhitespace(std::string_view line) {
    std::string collapsed;
    collapsed.reserve(line.size());
    bool pendingSpace = false;
    for (const char32_t scalar : platform::unicodeScalars(line)) {
        if (platform::isWhitespace(scalar)) {
            pendingSpace = true;
            continue;
        }
        // A space is only written just before a non-space scalar, and never first. So leading and
        // trailing runs vanish: "  a \t b  " becomes "a b".
        if (pendingSpace && !collapsed.empty()) collapsed += ' ';
        pendingSpace = false;
        platform::appendUTF8(collapsed, scalar);
    }
    return collapsed;
}

// The length of the white space at the start of `text`.
std::size_t leadingWhitespaceLength(std::string_view text) {
    // After collapsing, white space inside a line is a single ASCII space.
    return (!text.empty() && text.front() == ' ') ? 1 : 0;
}

// Removes a match of "^\[[^\]]+\]\s*".
void removeLeadingTag(std::string& line) {
    // "[x]" is the shortest tag that can match.
    if (line.size() < 3 || line.front() != '[') return;
    const std::size_t close = line.find(']', 1);
    // "[]" holds no character inside the brackets, so it is not a tag and stays.
    if (close == std::string::npos || close == 1) return;
    // Takes the tag and at most one following space. Collapsing has already left no longer run, so
    // "[info] hello" becomes "hello".
    line.erase(0, close + 1 + leadingWhitespaceLength(std::string_view(line).substr(close + 1)));
}

// Removes a match of "^\[\[[^\]]+\]\]\s*".
void removeLeadingDoubleTag(std::string& line) {
    if (line.size() < 5 || !line.starts_with("[[")) return;
    const std::size_t close = line.find(']', 2);
    // The first ']' after "[[" must be directly followed by a second ']'. "[[a]x]" is therefore
    // left alone.
    if (close == std::string::npos || close == 2 || close + 1 >= line.size() || line[close + 1] != ']') return;
    line.erase(0, close + 2 + leadingWhitespaceLength(std::string_view(line).substr(close + 2)));
}

bool allOf(std::string_view text, auto predicate) { return std::all_of(text.begin(), text.end(), predicate); }

bool isLowerHexDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
}

bool isTokenCharacter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') || character == '_' ||
           character == '-';
}

// A line of at most 64 graphemes comes back unchanged. A 70-grapheme line becomes its first 64,
// trimmed, plus "...".
std::string shortened(std::string line) {
    const std::string head = platform::graphemePrefix(line, titleLengthLimit);
    if (head.size() == line.size()) return line;
    return platform::trimmed(head) + std::string(truncationMark);
}

const std::vector<QuotaSessionMessage>* messagesOf(const QuotaSessionTranscriptBundle* transcript) {
    return transcript == nullptr ? nullptr : &transcript->messages;
}

} // namespace

std::string cleanedLine(std::string_view text, bool truncate) {
    // Only the first non-empty line counts, so a long text is read no further than it.
    std::string line;
    std::size_t pieceStart = 0;
    // Running to position == size treats the end of the text as one more break, so the last piece
    // is also tested.
    for (std::size_t position = 0; position <= text.size();) {
        const std::size_t breakLength = position < text.size() ? lineBreakLength(text, position) : 1;
        if (breakLength == 0) {
            ++position;
            continue;
        }
        // A piece that holds only white space collapses to empty, and the search moves past its
        // break.
        line = collapsedWhitespace(text.substr(pieceStart, position - pieceStart));
        if (!line.empty()) break;
        position += breakLength;
        pieceStart = position;
    }
    if (line.empty()) return {};
    removeLeadingTag(line);
    removeLeadingDoubleTag(line);
    if (line.empty() || !truncate) return line;
    return shortened(std::move(line));
}

bool isMachineIdentifier(std::string_view text) {
    // Lowercasing first lets uppercase hex and extensions such as ".JSON" match too.
    const std::string lowered = platform::lowercased(text);
    const std::string_view value = lowered;
    if (value.starts_with("rollout-20") || value.ends_with(".json") || value.ends_with(".md")) return true;
    if (value.size() >= 8 && allOf(value, isLowerHexDigit)) return true; // ^[0-9a-f]{8,}$
    // ^[0-9a-f]{8}-[0-9a-f-]{20,}$
    if (value.size() >= 29 && allOf(value.substr(0, 8), isLowerHexDigit) && value[8] == '-' &&
        allOf(value.substr(9), [](char character) { return isLowerHexDigit(character) || character == '-'; })) {
        return true;
    }
    // Any long lowercase run of letters, digits, '_' and '-' counts, even one with no digits.
    return value.size() >= 24 && allOf(value, isTokenCharacter); // ^[a-z0-9_-]{24,}$
}

bool isInjectedContext(std::string_view text) { return lowercasedStartsWithAny(text, injectedContextMarkers); }

std::optional<std::string> firstMeaningfulUserPrompt(const std::vector<QuotaSessionMessage>* messages) {
    if (messages == nullptr) return std::nullopt;
    for (const auto& message : *messages) {
        if (message.role != QuotaSessionRole::user) continue;
        // Left untruncated, so a prompt can be longer than a cleaned title.
        std::string line = cleanedLine(message.text, false);
        if (!line.empty() && !isInjectedContext(line)) return line;
    }
    return std::nullopt;
}

std::optional<std::string> firstMeaningfulAssistantReply(const std::vector<QuotaSessionMessage>* messages) {
    if (messages == nullptr) return std::nullopt;
    for (const auto& message : *messages) {
        if (message.role != QuotaSessionRole::assistant) continue;
        std::string line = cleanedLine(message.text, false);
        // An assistant line that opens with a session-start banner is skipped, and the search goes
        // on to the next reply.
        if (!line.empty() && !lowercasedStartsWithAny(line, sessionStartBanners)) return line;
    }
    return std::nullopt;
}

std::string readableTitle(const QuotaSessionDescriptor& descriptor, const QuotaSessionTranscriptBundle* transcript) {
    return readableTitle(descriptor.title, transcript);
}

std::string readableTitle(std::string_view rawTitle, const QuotaSessionTranscriptBundle* transcript) {
    // Truncated before the tests, so a marker or pattern only counts if it lies within the first
    // 64 characters.
    std::string title = cleanedLine(rawTitle, true);
    // Both tests see the title as cleaned and shortened.
    if (!title.empty() && !isMachineIdentifier(title) && !isInjectedContext(title)) return title;
    if (auto prompt = firstMeaningfulUserPrompt(messagesOf(transcript))) return std::move(*prompt);
    if (auto reply = firstMeaningfulAssistantReply(messagesOf(transcript))) return std::move(*reply);
    // With no usable message, even a machine identifier or an injected-context line beats the
    // fallback.
    if (!title.empty()) return title;
    return std::string(fallbackTitle);
}

std::string previewText(const QuotaSessionDescriptor& descriptor, const QuotaSessionTranscriptBundle* transcript) {
    if (auto prompt = firstMeaningfulUserPrompt(messagesOf(transcript))) return std::move(*prompt);
    if (auto reply = firstMeaningfulAssistantReply(messagesOf(transcript))) return std::move(*reply);
    // The stored title is not tested for injected context here.
    std::string title = cleanedLine(descriptor.title, true);
    // Only the stored title is cleaned and truncated here; prompts and replies come back at full
    // line length.
    if (!title.empty() && !isMachineIdentifier(title)) return title;
    // The display name may be empty, so this result can be empty.
    return descriptor.provider.displayName;
}

std::string shareExcerpt(const QuotaSessionTranscriptBundle* transcript, std::int64_t maxLines,
                         std::int64_t maxCharacters) {
    // With no bundle or no lines wanted, the excerpt is empty, whatever maxCharacters is.
    if (transcript == nullptr || maxLines <= 0) return {};
    std::string excerpt;
    std::int64_t lineCount = 0;
    for (const auto& message : transcript->messages) {
        // Tested before each message, so a message after the last wanted line is never cleaned.
        if (lineCount == maxLines) break;
        // System, tool, tool-result and meta messages are left out of the excerpt.
        if (message.role != QuotaSessionRole::user && message.role != QuotaSessionRole::assistant) continue;
        // Each line is cut to 64 graphemes before joining, then the joined text is cut again to
        // maxCharacters.
        const std::string line = cleanedLine(message.text, true);
        if (line.empty()) continue;
        // The separator goes only between counted lines, so the excerpt neither starts nor ends
        // with a line feed.
        if (lineCount > 0) excerpt += '\n';
        excerpt += line;
        ++lineCount;
    }
    if (excerpt.empty()) return {};
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(maxCharacters, 0));
    const std::string head = platform::graphemePrefix(excerpt, limit);
    // For an excerpt within the limit, the text is returned untouched, with no "..." added.
    if (head.size() == excerpt.size()) return excerpt;
    return platform::trimmed(head) + std::string(truncationMark);
}

} // namespace brinkvault::QuotaSessionPresentation
