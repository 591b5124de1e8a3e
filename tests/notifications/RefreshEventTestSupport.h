#pragma once
// Small builders shared by the refresh-event tests: instants from ISO text and one
// complete early-renewal event that each test bends to its case.

#include <stdexcept>
#include <string>

#include "notifications/QuotaRefreshEvent.h"
#include "platform/Date.h"

namespace brinkvault::refresh_event_tests {

inline platform::Date at(const std::string& isoText) {
    const auto date = platform::ISO8601::parse(isoText);
    if (!date) throw std::invalid_argument("not an ISO instant: " + isoText);
    return *date;
}

// Claude's 5h window on "Studio Mac (Home)", renewed early at 08:00 on 1 March 2025.
inline QuotaRefreshEvent sampleWindowEvent() {
    return QuotaRefreshEvent(QuotaRefreshEventKind::earlyRenew, QuotaRefreshEventScope::window, "Studio Mac (Home)",
                             std::string("Studio"), "claude", "Claude", std::string("five_hour"), std::string("5h"), {},
                             {}, at("2025-03-01T07:00:00Z"), at("2025-03-01T08:00:00Z"), at("2025-03-01T08:00:00Z"),
                             at("2025-03-01T10:00:00Z"), at("2025-03-01T13:00:00Z"), 62.5, 0, 7200,
                             QuotaRefreshEventSeverity::warn, {"claude-special"}, std::string("five_hour"),
                             std::string("5h"), at("2025-03-01T13:00:00Z"));
}

} // namespace brinkvault::refresh_event_tests
