#pragma once
// The choices of the four provider parameters: the automatic choice, a fixed list of
// well-known providers for any Mac, then every provider of every Mac (newest snapshot
// first), each value once. Reads the source-snapshot database on every request; keeps
// nothing between requests. Any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/intents/IntentParameter.h"
#include "widget/WidgetOptionRecords.h"

namespace brinkvault {

// The value of the automatic choice: the widget follows the default provider order.
inline constexpr std::string_view quotaWidgetAutoProviderValue = "__brinkvault_auto_provider__";

// Joins a source identifier and a provider identifier in a provider choice.
inline constexpr std::string_view quotaWidgetSelectionSeparator = "||";

class QuotaWidgetProviderOptionsProvider final : public platform::intents::DynamicOptionsProvider<std::string> {
public:
    // (provider identifier, display name)
    using StaticProvider = std::pair<std::string, std::string>;

    // Reads the store of the process configuration, made on the first request.
    explicit QuotaWidgetProviderOptionsProvider(std::vector<StaticProvider> staticProviders)
        : staticProviders(std::move(staticProviders)) {}
    QuotaWidgetProviderOptionsProvider(QuotaSourceSnapshotStore sourceStore,
                                       std::vector<StaticProvider> staticProviders)
        : staticProviders(std::move(staticProviders)), sourceStore_(std::move(sourceStore)) {}

    const std::vector<StaticProvider> staticProviders;

    // Throws as WidgetOptionSourceStore::get does; results() offers no Macs then.
    const QuotaSourceSnapshotStore& sourceStore() const { return sourceStore_.get(); }

    // One section "Provider Sources". A Mac's provider has the value source key, "||" and
    // the provider identifier, the bare identifier when the source key is empty, or
    // "global||" and the identifier when the record names no source. Names travel
    // verbatim, never as keys.
    platform::intents::IntentItemCollection<std::string> results() const override;

    // "Choose a Provider"; the host's item collection has no slot for it.
    static platform::intents::LocalizedStringResource promptLabel() { return "Choose a Provider"; }

private:
    WidgetOptionSourceStore sourceStore_;
};

} // namespace brinkvault
