#include "platform/TimeZone.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/ICUSupport.h"
#include "platform/Locale.h"

namespace brinkvault::platform {
namespace {

// Building an ICU zone reads its rules from the data files, so each identifier is
// built once; the cache is bounded because identifiers can come from outside.
constexpr std::size_t zoneCacheLimit = 512;

std::shared_ptr<const TimeZone::Zone> lookUpZone(std::string_view identifier) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const TimeZone::Zone>> zones;
    const std::string key(identifier);
    {
        std::lock_guard lock(mutex);
        if (const auto found = zones.find(key); found != zones.end()) {
            return found->second;
        }
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icusupport::toUnicodeString(key)));
    if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) {
        return nullptr;
    }
    auto entry = std::make_shared<const TimeZone::Zone>(TimeZone::Zone{key, std::move(zone)});
    std::lock_guard lock(mutex);
    if (zones.size() >= zoneCacheLimit) {
        zones.clear();
    }
    return zones.emplace(key, std::move(entry)).first->second;
}

} // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (auto zone = lookUpZone(identifier)) {
        return TimeZone(std::move(zone));
    }
    return std::nullopt;
}

TimeZone TimeZone::current() {
    if (auto zone = named(currentTimeZoneIdentifier())) {
        return *zone;
    }
    return gmt();
}

TimeZone TimeZone::gmt() {
    // ICU always knows GMT, so only a lack of memory leaves no zone: that call throws
    // and, the static not being made, the next call builds it again.
    static const TimeZone zone = [] {
        auto made = lookUpZone("GMT");
        if (made == nullptr) throw std::bad_alloc();
        return TimeZone(std::move(made));
    }();
    return zone;
}

const std::string& TimeZone::identifier() const {
    return zone_->identifier;
}

int TimeZone::secondsFromGMT(Date date) const {
    const auto milliseconds = icusupport::toUDate(date);
    if (!milliseconds) {
        return 0;
    }
    int32_t rawOffset = 0;
    int32_t daylightOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->zone->getOffset(*milliseconds, false, rawOffset, daylightOffset, status);
    return U_SUCCESS(status) ? (rawOffset + daylightOffset) / 1000 : 0;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    const auto milliseconds = icusupport::toUDate(date);
    if (!milliseconds) {
        return false;
    }
    int32_t rawOffset = 0;
    int32_t daylightOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->zone->getOffset(*milliseconds, false, rawOffset, daylightOffset, status);
    return U_SUCCESS(status) && daylightOffset != 0;
}

} // namespace brinkvault::platform
