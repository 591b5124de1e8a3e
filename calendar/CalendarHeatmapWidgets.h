#pragma once
// The five calendar widgets: each a medium widget of its own kind that shows the month
// grid beside one side panel. The widget key is the kind, so every placed copy of one
// widget shares its month offset and providers page while the five keep theirs apart.

#include <string>

#include "platform/widgetkit/Widget.h"
#include "widget/QuotaWidgetLayoutStyleIntent.h"

namespace brinkvault {

// What distinguishes one calendar widget from another.
struct CalendarWidgetDefinition {
    const char* kind;
    QuotaWidgetLayoutStyleIntent layoutStyle;
    const char* displayName;
    const char* description;
};

// Medium family only, content margins off; a fresh provider per call, no file opened.
platform::widgetkit::WidgetConfiguration calendarWidgetConfiguration(const CalendarWidgetDefinition& definition,
                                                                     const std::string& kind);

#define BV_CALENDAR_WIDGET(Name)                                                          \
    struct Name {                                                                         \
        static const CalendarWidgetDefinition definition;                                 \
        std::string kind = definition.kind;                                               \
        platform::widgetkit::WidgetConfiguration body() const {                           \
            return calendarWidgetConfiguration(definition, kind);                         \
        }                                                                                 \
    };

BV_CALENDAR_WIDGET(CalendarHeroWidget)
BV_CALENDAR_WIDGET(CalendarProvidersWidget)
BV_CALENDAR_WIDGET(CalendarDonutWidget)
BV_CALENDAR_WIDGET(CalendarPeaksWidget)
BV_CALENDAR_WIDGET(CalendarCostWidget)

#undef BV_CALENDAR_WIDGET

} // namespace brinkvault
