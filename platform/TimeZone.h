#pragma once
// A time zone known to ICU, by its Olson identifier ("America/New_York") or a fixed
// offset ("GMT+05:30"). Immutable; copies share one zone and may be used from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"

namespace brinkvault::platform {

class TimeZone {
public:
    // No value for an identifier ICU does not know.
    static std::optional<TimeZone> named(std::string_view identifier);
    // The zone of currentTimeZoneIdentifier(), read at this call; gmt() when ICU does
    // not know it.
    static TimeZone current();
    // Throws std::bad_alloc when ICU had no memory to build it; a later call tries again.
    static TimeZone gmt();

    const std::string& identifier() const;
    // Offset from GMT in effect at `date`, daylight saving included; 0 for a non-finite date.
    int secondsFromGMT(Date date) const;
    bool isDaylightSavingTime(Date date) const;

    bool operator==(const TimeZone& other) const { return identifier() == other.identifier(); }

    struct Zone;
    const Zone& zone() const { return *zone_; }

private:
    explicit TimeZone(std::shared_ptr<const Zone> zone) : zone_(std::move(zone)) {}
    std::shared_ptr<const Zone> zone_;
};

} // namespace brinkvault::platform
