#pragma once
// The choices of the "Locked Mac" parameter: the automatic choice, then every Mac that
// has sent a snapshot, the Mac with the newest snapshot first. Reads the source-snapshot
// database on every request; keeps nothing between requests. Any thread.

#include <string>
#include <string_view>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/intents/IntentParameter.h"
#include "widget/WidgetOptionRecords.h"

namespace brinkvault {

// The value of the automatic choice: the widget follows the latest source.
inline constexpr std::string_view quotaWidgetAutoSourceValue = "__brinkvault_auto_source__";

class QuotaWidgetSourceOptionsProvider final : public platform::intents::DynamicOptionsProvider<std::string> {
public:
    // Reads the store of the process configuration, made on the first request.
    QuotaWidgetSourceOptionsProvider() = default;
    explicit QuotaWidgetSourceOptionsProvider(QuotaSourceSnapshotStore sourceStore)
        : sourceStore_(std::move(sourceStore)) {}

    // Throws as WidgetOptionSourceStore::get does; results() offers no Macs then.
    const QuotaSourceSnapshotStore& sourceStore() const { return sourceStore_.get(); }

    // One section "Mac Sources": "Auto (Not locked)", then one item per Mac whose record
    // names a source identifier (an empty one included). Host, source and provider names
    // travel verbatim or as arguments, never as keys.
    platform::intents::IntentItemCollection<std::string> results() const override;

    // "Choose a Mac"; the host's item collection has no slot for it.
    static platform::intents::LocalizedStringResource promptLabel() { return "Choose a Mac"; }

private:
    WidgetOptionSourceStore sourceStore_;
};

} // namespace brinkvault
