#pragma once
// ICU regular expressions over UTF-8 text. A Regex is compiled once and is immutable:
// copies share the compiled pattern and may be used from any number of threads, since
// every call makes its own matcher. Each call is bounded by a step limit, so a
// catastrophically backtracking pattern fails with an error instead of hanging.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace brinkvault::platform {

class RegexError : public Error {
public:
    enum class Kind {
        invalidPattern,     // the pattern does not compile
        stepLimitExceeded,  // matching ran past the step limit
        stackLimitExceeded, // backtracking needed more memory than ICU allows
        invalidTemplate,    // a replacement template names a missing group
        failed,             // any other ICU failure
    };
    RegexError(Kind kind, const std::string& description) : Error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct RegexOptions {
    bool caseInsensitive = false;
    bool allowCommentsAndWhitespace = false;
    bool ignoreMetacharacters = false;       // the pattern is literal text
    bool dotMatchesLineSeparators = false;
    bool anchorsMatchLines = false;          // "^" and "$" at every line
    bool useUnixLineSeparators = false;      // only "\n" ends a line
    bool useUnicodeWordBoundaries = false;
    // ICU's time limit, counted in matcher steps rather than on a clock so the outcome
    // does not depend on the machine: one unit is about 10,000 steps (roughly a
    // millisecond). 0 means no limit.
    std::int32_t stepLimit = 1000;
};

// Part of the text, with its place as byte offsets into the searched UTF-8 text.
struct RegexCapture {
    std::string text;
    std::size_t location = 0;
    std::size_t length = 0;
};

struct RegexMatch {
    // groups[0] is the whole match; a group that did not take part has no value.
    std::vector<std::optional<RegexCapture>> groups;

    const RegexCapture& whole() const { return *groups.front(); }
    // No value for a group that did not take part or does not exist.
    std::optional<RegexCapture> group(std::size_t index) const;
};

class Regex {
public:
    // Throws RegexError(invalidPattern) with ICU's reason and offset.
    explicit Regex(std::string_view pattern, RegexOptions options = {});

    const std::string& pattern() const;
    std::size_t numberOfCaptureGroups() const;
    // The number of a named group ("(?<year>…)"), no value when there is none.
    std::optional<std::size_t> groupIndex(std::string_view name) const;

    // Each throws RegexError(stepLimitExceeded / stackLimitExceeded / failed).
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    bool containsMatch(std::string_view text) const;
    // True when the pattern matches the whole text.
    bool matches(std::string_view text) const;
    // Replaces every match by `replacementTemplate`, where "$1" is a group and "\$" a
    // dollar sign; also throws RegexError(invalidTemplate).
    std::string replacingMatches(std::string_view text, std::string_view replacementTemplate) const;

    // A pattern that matches `text` literally.
    static std::string escapedPattern(std::string_view text);

    struct Compiled;

private:
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace brinkvault::platform
