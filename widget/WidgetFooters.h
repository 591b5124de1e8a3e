#pragma once
// The page footers of the list layouts: previous and next buttons around the page
// counter (`WidgetPageFooter`, the providers of the minimal list) or around the name of
// the Mac shown and its counter (`WidgetSourceFooter`, the Macs of the large layouts).
// Both buttons run ChangeQuotaWidgetPageIntent with the footer's key and page count; the
// footers decide nothing about paging and draw whatever they are given. Values built
// for every render on the main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"

namespace brinkvault {

struct WidgetPageFooter {
    std::string widgetKey;
    std::int64_t pageCount;
    std::int64_t currentPage; // from 0
    bool compact;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct WidgetSourceFooter {
    std::string widgetKey;
    std::int64_t pageCount;
    std::int64_t currentPage; // from 0
    std::string sourceLabel;
    bool compact;

    // The footer of the entry view's source pager.
    static WidgetSourceFooter of(const WidgetSourcePagerState& state, bool compact);

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

// The footer the list layouts end with, at most one: the source footer (not compact)
// when the entry view pages through Macs, else the single source's footer text (an
// empty text still draws its line), else an empty view.
platform::ui::View sourceOrSingleSourceFooter(const std::optional<WidgetSourcePagerState>& sourcePagerState,
                                              const std::optional<std::string>& singleSourceFooterText);

} // namespace brinkvault
