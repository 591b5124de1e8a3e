#pragma once
// Widgets as the host sees them: an App Intent timeline provider written against typed
// intents and entries, and the type-erased configuration the host drives.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/JSON.h"
#include "platform/intents/AppIntent.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/WidgetFamily.h"

namespace brinkvault::platform::widgetkit {

// The provider of a widget configured by an App Intent. The host calls it on threads of
// its own; placeholder and recommendations answer synchronously.
template <typename Intent, typename Entry>
class AppIntentTimelineProvider {
public:
    using IntentType = Intent;
    using EntryType = Entry;

    virtual ~AppIntentTimelineProvider() = default;
    virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
    virtual Entry snapshot(const Intent& configuration, const TimelineProviderContext& context) const = 0;
    virtual Timeline<Entry> timeline(const Intent& configuration, const TimelineProviderContext& context) const = 0;
    virtual std::vector<intents::AppIntentRecommendation<Intent>> recommendations() const { return {}; }
};

// An entry for the host; `value` is the typed entry. Its JSON form is made only when asked
// for: an entry can carry many sources that a timeline answer does not print.
struct AnyEntry {
    Date date;
    std::shared_ptr<const void> value;
    std::function<JSONValue()> encode;

    JSONValue json() const { return encode ? encode() : JSONValue(nullptr); }
};

struct AnyTimeline {
    std::vector<AnyEntry> entries;
    TimelineReloadPolicy policy;
};

struct AnyRecommendation {
    JSONValue parameters;
    intents::LocalizedStringResource description;
};

class WidgetConfigurationError : public Error {
public:
    using Error::Error;
};

struct WidgetConfiguration {
    std::string kind;
    intents::LocalizedStringResource displayName;
    intents::LocalizedStringResource description;
    std::vector<WidgetFamily> supportedFamilies;
    bool contentMarginsDisabled = false;
    std::string intentTypeName;

    std::function<std::unique_ptr<intents::AppIntent>()> makeDefaultIntent;
    std::function<AnyEntry(const TimelineProviderContext&)> placeholder;
    std::function<AnyEntry(const intents::AppIntent&, const TimelineProviderContext&)> snapshot;
    std::function<AnyTimeline(const intents::AppIntent&, const TimelineProviderContext&)> timeline;
    std::function<std::vector<AnyRecommendation>()> recommendations;
    // Builds the entry's view; the host calls it on the main thread and lays the view
    // out in the environment of the family and appearance it renders.
    std::function<ui::View(const AnyEntry&)> content;
    // Optional: what the entry's view makes of an entry in a family (what it shows, where
    // a tap leads), printed by the host beside the entry. Called on the main thread.
    std::function<JSONValue(const AnyEntry&, WidgetFamily)> describeEntry;

    bool supports(WidgetFamily family) const;
};

namespace widget_detail {

// Entries print with ISO dates to the whole second, as every store of the system does.
template <typename Entry>
AnyEntry eraseEntry(Entry entry) {
    auto shared = std::make_shared<const Entry>(std::move(entry));
    auto encode = [shared] { return encodeJSONValue(*shared, JSONCodingSettings{DateCodingStrategy::iso8601}); };
    return AnyEntry{shared->date, shared, std::move(encode)};
}

template <typename Intent>
const Intent& castIntent(const intents::AppIntent& intent) {
    const auto* typed = dynamic_cast<const Intent*>(&intent);
    if (typed == nullptr) {
        throw WidgetConfigurationError("expected a " + std::string(Intent::intentTypeName) + ", got a " +
                                       intent.typeName());
    }
    return *typed;
}

} // namespace widget_detail

// Builds the host's view of a widget from its typed provider and its content builder.
template <typename Provider>
WidgetConfiguration makeAppIntentConfiguration(
    std::string kind, std::shared_ptr<const Provider> provider,
    std::function<ui::View(const typename Provider::EntryType&)> content = nullptr) {
    using Intent = typename Provider::IntentType;
    using Entry = typename Provider::EntryType;
    WidgetConfiguration configuration;
    if (content) {
        configuration.content = [content = std::move(content)](const AnyEntry& entry) {
            return content(*std::static_pointer_cast<const Entry>(entry.value));
        };
    }
    configuration.kind = std::move(kind);
    configuration.intentTypeName = Intent::intentTypeName;
    configuration.makeDefaultIntent = [] { return std::make_unique<Intent>(); };
    configuration.placeholder = [provider](const TimelineProviderContext& context) {
        return widget_detail::eraseEntry(provider->placeholder(context));
    };
    configuration.snapshot = [provider](const intents::AppIntent& intent, const TimelineProviderContext& context) {
        return widget_detail::eraseEntry(provider->snapshot(widget_detail::castIntent<Intent>(intent), context));
    };
    configuration.timeline = [provider](const intents::AppIntent& intent, const TimelineProviderContext& context) {
        auto typed = provider->timeline(widget_detail::castIntent<Intent>(intent), context);
        AnyTimeline erased{{}, typed.policy};
        for (auto& entry : typed.entries) erased.entries.push_back(widget_detail::eraseEntry(std::move(entry)));
        return erased;
    };
    configuration.recommendations = [provider] {
        std::vector<AnyRecommendation> erased;
        for (const auto& recommendation : provider->recommendations()) {
            erased.push_back({recommendation.intent.parameterValuesJSON(), recommendation.description});
        }
        return erased;
    };
    return configuration;
}

// Sets the configuration's entry view from a function that shares the typed entry, for a
// view that keeps its entry without copying it.
template <typename Entry>
void setSharedEntryContent(WidgetConfiguration& configuration,
                           std::function<ui::View(std::shared_ptr<const Entry>)> content) {
    if (!content) {
        configuration.content = nullptr;
        return;
    }
    configuration.content = [content = std::move(content)](const AnyEntry& entry) {
        return content(std::static_pointer_cast<const Entry>(entry.value));
    };
}

// Sets the configuration's entry description from a function that shares the typed entry.
template <typename Entry>
void setEntryDescription(WidgetConfiguration& configuration,
                         std::function<JSONValue(std::shared_ptr<const Entry>, WidgetFamily)> describe) {
    if (!describe) {
        configuration.describeEntry = nullptr;
        return;
    }
    configuration.describeEntry = [describe = std::move(describe)](const AnyEntry& entry, WidgetFamily family) {
        return describe(std::static_pointer_cast<const Entry>(entry.value), family);
    };
}

// The extension's widgets in order, and the intents its buttons run.
struct WidgetBundle {
    struct IntentType {
        std::string typeName;
        std::function<std::unique_ptr<intents::AppIntent>()> make;
    };

    std::vector<WidgetConfiguration> widgets;
    std::vector<IntentType> intentTypes;

    const WidgetConfiguration* widget(std::string_view kind) const;
    std::unique_ptr<intents::AppIntent> makeIntent(std::string_view typeName) const;

    template <typename Intent>
    void registerIntent() {
        intentTypes.push_back({Intent::intentTypeName, [] { return std::make_unique<Intent>(); }});
    }
};

} // namespace brinkvault::platform::widgetkit
