/*
 * Wraps ICU regular expressions for UTF-8 text. The constructor compiles the pattern once into an
 * immutable Compiled that every copy of the Regex shares. Each search builds a fresh Utf8Matcher
 * over the caller's bytes, so reported locations are byte offsets, and applies the stored step
 * limit. replacingMatches instead converts to and from ICU's UTF-16 strings to use its replacement
 * calls. Every ICU failure becomes a RegexError, and throwMatchFailure chooses its kind from the
 * status code.
 */
#include "platform/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "platform/ICUSupport.h"

namespace brinkvault::platform {

// Kept with the compiled pattern so error messages can quote the source text; `options.stepLimit`
// is never negative once stored.
struct Regex::Compiled {
    std::string pattern;
    RegexOptions options;
    std::unique_ptr<const icu::RegexPattern> compiled; // immutable; ICU allows sharing it across threads
};

namespace {

using icusupport::toUnicodeString;
using icusupport::toUTF8;

using icusupport::UTextCloser;

// Each option sets one ICU flag; default options give 0.
uint32_t flagsOf(const RegexOptions& options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options.ignoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options.useUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options.useUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

// ICU reports an exhausted step limit as a time-out; out-of-range, bad group name and bad state
// codes are reported as template errors, since the replacement call is what raises them here.
// Every message includes ICU's error name and the pattern.
[[noreturn]] void throwMatchFailure(UErrorCode status, const std::string& pattern) {
    const std::string reason = std::string(u_errorName(status)) + " while matching \"" + pattern + "\"";
    switch (status) {
    case U_REGEX_TIME_OUT:
        throw RegexError(RegexError::Kind::stepLimitExceeded, "Regular expression step limit exceeded: " + reason);
    case U_REGEX_STACK_OVERFLOW:
        throw RegexError(RegexError::Kind::stackLimitExceeded, "Regular expression stack limit exceeded: " + reason);
    case U_INDEX_OUTOFBOUNDS_ERROR:
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
    case U_REGEX_INVALID_STATE:
        throw RegexError(RegexError::Kind::invalidTemplate, "Invalid replacement template: " + reason);
    default:
        throw RegexError(RegexError::Kind::failed, "Regular expression failed: " + reason);
    }
}

// A matcher over the UTF-8 bytes themselves, so every position ICU reports is a byte
// offset into `text`. `text` must outlive the matcher.
class Utf8Matcher {
public:
    Utf8Matcher(const Regex::Compiled& compiled, std::string_view text) : compiled_(compiled), text_(text) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU calls do nothing when status already holds a failure, so one check after both covers
        // either failing.
        input_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
        matcher_.reset(compiled.compiled->matcher(status));
        if (U_FAILURE(status)) {
            throwMatchFailure(status, compiled.pattern);
        }
        // The matcher reads the UTF-8 UText directly rather than a UTF-16 copy; that is what makes
        // its positions byte offsets.
        matcher_->reset(input_.get());
        // A limit of 0 leaves matching unbounded.
        matcher_->setTimeLimit(compiled.options.stepLimit, status);
        if (U_FAILURE(status)) {
            throwMatchFailure(status, compiled.pattern);
        }
    }

    // Each call resumes after the previous match, so repeated calls walk through the text.
    bool find() {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = matcher_->find(status);
        check(status);
        return found;
    }

    // Unlike find, succeeds only if the pattern covers the entire text.
    bool matchesWholeText() {
        UErrorCode status = U_ZERO_ERROR;
        const bool matched = matcher_->matches(status);
        check(status);
        return matched;
    }

    RegexMatch currentMatch() const {
        RegexMatch match;
        // Group 0 is the whole match; a group that did not take part reports a negative start and
        // becomes nullopt, so entries stay indexed by group number.
        const int32_t groupCount = matcher_->groupCount();
        for (int32_t group = 0; group <= groupCount; ++group) {
            UErrorCode status = U_ZERO_ERROR;
            const int64_t start = matcher_->start64(group, status);
            const int64_t end = matcher_->end64(group, status);
            check(status);
            if (start < 0 || end < start) {
                match.groups.emplace_back(std::nullopt);
                continue;
            }
            const auto location = static_cast<std::size_t>(start);
            const auto length = static_cast<std::size_t>(end - start);
            match.groups.emplace_back(RegexCapture{std::string(text_.substr(location, length)), location, length});
        }
        return match;
    }

private:
    void check(UErrorCode status) const {
        if (U_FAILURE(status)) {
            throwMatchFailure(status, compiled_.pattern);
        }
    }

    // A reference, valid because every Utf8Matcher lives only inside a call on the Regex that owns
    // this Compiled.
    const Regex::Compiled& compiled_;
    std::string_view text_;
    std::unique_ptr<UText, UTextCloser> input_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

} // namespace

// An index beyond the pattern's groups gives nullopt, the same as a group that did not take part.
std::optional<RegexCapture> RegexMatch::group(std::size_t index) const {
    return index < groups.size() ? groups[index] : std::nullopt;
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toUnicodeString(pattern), flagsOf(options), parseError, status));
    // The offset is where ICU's parser stopped in the pattern.
    if (U_FAILURE(status) || compiled == nullptr) {
        throw RegexError(RegexError::Kind::invalidPattern,
                         "Invalid regular expression \"" + std::string(pattern) + "\": " + u_errorName(status) +
                             " at offset " + std::to_string(parseError.offset));
    }
    // A negative limit is stored as 0, so it means no limit.
    if (options.stepLimit < 0) {
        options.stepLimit = 0;
    }
    compiled_ = std::make_shared<const Compiled>(Compiled{std::string(pattern), options, std::move(compiled)});
}

const std::string& Regex::pattern() const {
    return compiled_->pattern;
}

// A throwaway matcher is created only to ask for its group count; if that fails, 0 is reported.
std::size_t Regex::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->compiled->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(matcher->groupCount()) : 0;
}

// Unknown names come back from ICU as a failure or a negative number, both giving nullopt.
std::optional<std::size_t> Regex::groupIndex(std::string_view name) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t number = compiled_->compiled->groupNumberFromName(toUnicodeString(name), status);
    if (U_FAILURE(status) || number < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(number);
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    Utf8Matcher matcher(*compiled_, text);
    if (!matcher.find()) {
        return std::nullopt;
    }
    return matcher.currentMatch();
}

// find returns false once the text is exhausted, ending the loop; no match gives an empty vector.
std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    Utf8Matcher matcher(*compiled_, text);
    std::vector<RegexMatch> matches;
    while (matcher.find()) {
        matches.push_back(matcher.currentMatch());
    }
    return matches;
}

// Stops at the first match without extracting any groups.
bool Regex::containsMatch(std::string_view text) const {
    return Utf8Matcher(*compiled_, text).find();
}

bool Regex::matches(std::string_view text) const {
    return Utf8Matcher(*compiled_, text).matchesWholeText();
}

// Matching here runs over a UTF-16 copy, and the result is converted back to UTF-8. A failure in
// creating the matcher or setting its limit skips the loop and is thrown below.
std::string Regex::replacingMatches(std::string_view text, std::string_view replacementTemplate) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toUnicodeString(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->compiled->matcher(input, status));
    if (U_SUCCESS(status)) {
        matcher->setTimeLimit(compiled_->options.stepLimit, status);
    }
    // ICU's replaceAll drops a step-limit failure of its inner search, so the loop is
    // written out to see every failure.
    const icu::UnicodeString replacement = toUnicodeString(replacementTemplate);
    icu::UnicodeString replaced;
    // Status is checked before each find, so a failed appendReplacement stops the loop instead of
    // searching on.
    while (U_SUCCESS(status) && matcher->find(status)) {
        matcher->appendReplacement(replaced, replacement, status);
    }
    if (U_SUCCESS(status)) {
        // Copies the text after the last match; with no match, this is the whole input.
        matcher->appendTail(replaced);
    }
    if (U_FAILURE(status)) {
        throwMatchFailure(status, compiled_->pattern);
    }
    return toUTF8(replaced);
}

std::string Regex::escapedPattern(std::string_view text) {
    // Space and '#' are listed because comments mode would otherwise ignore them, and '-', '&' and
    // '~' carry meaning inside ICU sets, so the escaped text matches literally under any options.
    // Tab, newline and return are written as escape sequences; bytes of multi-byte UTF-8
    // characters never appear in the list and pass unchanged, so "a.b" becomes "a\.b".
    static constexpr std::string_view metacharacters = "\\^$.|?*+()[]{}-/#&~ \t\n\r";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char character : text) {
        if (metacharacters.find(character) != std::string_view::npos) {
            if (character == '\t') { escaped += "\\t"; continue; }
            if (character == '\n') { escaped += "\\n"; continue; }
            if (character == '\r') { escaped += "\\r"; continue; }
            escaped.push_back('\\');
        }
        escaped.push_back(character);
    }
    return escaped;
}

} // namespace brinkvault::platform
