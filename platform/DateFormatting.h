#pragma once
// Dates as text through ICU date formatters: a fixed pattern ("HH:mm", "yyyy-MM-dd")
// or a skeleton that the locale turns into its own pattern ("yMMM", "MMMd", "Mdhm"),
// or the locale's own date and time styles (a medium date with a short time).
// Always the Gregorian calendar. A DateFormatter is a small immutable value; the ICU
// formatters behind it are built once per thread and setting, so any thread may use
// any formatter and repeated calls build nothing.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"
#include "platform/TimeZone.h"

namespace brinkvault::platform {

class DateFormatter {
public:
    // A fixed pattern in ICU's syntax; letters not quoted are fields.
    static DateFormatter withPattern(std::string pattern);
    // A skeleton: the fields wanted, in any order; the locale chooses order,
    // punctuation and the 12- or 24-hour clock.
    static DateFormatter withSkeleton(std::string skeleton);

    // The platform's styles: "abbreviated" is ICU's medium ("Mar 5, 2026" in en_US),
    // "shortened" ICU's short ("3:04 PM"); `omitted` leaves that half out. Both
    // omitted formats to empty text.
    enum class Style { omitted, shortened, abbreviated, long_, complete };
    static DateFormatter withStyles(Style dateStyle, Style timeStyle);

    // Unset, each follows the current locale or time zone, read at every call (the
    // platform's auto-updating settings). posixLocaleIdentifier gives fixed,
    // machine-readable text.
    DateFormatter locale(std::string localeIdentifier) const;
    DateFormatter timeZone(TimeZone timeZone) const;

    // Empty text for a non-finite date.
    std::string format(Date date) const;
    // Strict: the whole text must match the pattern; no value otherwise.
    std::optional<Date> parse(std::string_view text) const;
    // The pattern used for the locale in effect now (the skeleton's resolution).
    std::string resolvedPattern() const;

private:
    enum class Kind { pattern, skeleton, styles };
    DateFormatter(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::optional<std::string> localeIdentifier_;
    std::optional<TimeZone> timeZone_;
};

} // namespace brinkvault::platform
