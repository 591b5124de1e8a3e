#pragma once
// An absolute instant, counted in seconds from the platform's reference date,
// 2001-01-01T00:00:00Z, which keeps the default JSON date form exact through a round trip.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace brinkvault::platform {

class Date {
public:
    // Seconds between 1970-01-01T00:00:00Z and the reference date.
    static constexpr double timeIntervalBetween1970AndReferenceDate = 978307200.0;

    // The reference date itself; "now" comes from Clock::now().
    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

    static constexpr Date fromTimeIntervalSince1970(double secondsSince1970) {
        return Date(secondsSince1970 - timeIntervalBetween1970AndReferenceDate);
    }
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + timeIntervalBetween1970AndReferenceDate; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    double seconds_ = 0;
};

// ISO 8601 texts in UTC, as the platform's ISO formatter writes and reads them.
namespace ISO8601 {

// "yyyy-MM-ddTHH:mm:ssZ"; the fraction is floored away (08:00:05.7 gives "…05Z").
std::string format(Date date);

// "yyyy-MM-ddTHH:mm:ss.SSSZ"; milliseconds floored.
std::string formatWithMilliseconds(Date date);

// Whole-second form with "Z" or a "±hh:mm" offset; a fraction, or anything else,
// gives no value.
std::optional<Date> parse(std::string_view text);

// As parse, but the seconds must carry a fraction ("…05.250Z").
std::optional<Date> parseWithFractionalSeconds(std::string_view text);

} // namespace ISO8601

} // namespace brinkvault::platform
