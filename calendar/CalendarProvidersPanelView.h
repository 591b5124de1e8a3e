#pragma once
// The providers side panel: the month's providers eight to a page, each with its brand
// tile, name, usage bar and percentage, under the host label and the time. It reads the
// stored providers page of its widget key on every render and never writes it. The
// body belongs to the main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/CalendarHeatmapData.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace brinkvault {

struct CalendarProvidersPanelView {
    static constexpr std::int64_t pageSize = 8;

    CalendarHeatmapData data;
    std::string widgetKey;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }  // NOLINT: a view wherever one is expected

    // max(1, ⌈rows / 8⌉); the data's own page count is not consulted.
    std::int64_t pageCount() const;
    // The stored page clamped into the pages; the stored value is left as it is.
    std::int64_t currentPage() const;
    std::vector<CalendarHeatmapData::ProviderRow> visibleRows() const;

    platform::ui::View header() const;
    platform::ui::View row(const CalendarHeatmapData::ProviderRow& providerRow) const;
    static platform::ui::View usageBar(double usage);
    platform::ui::View footer() const;
    static platform::ui::View pageDot(std::int64_t index, std::int64_t current);

    // Green below 0.33, amber below 0.75, red otherwise (NaN included).
    static platform::ui::Color usageColor(double usage);
};

} // namespace brinkvault
