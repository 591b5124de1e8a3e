#include "core/QuotaSyncDefaults.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ForeignCloudValueObservations.h"
#include "platform/Bundle.h"

namespace brinkvault {

QuotaSyncConfigurationUnknownError::QuotaSyncConfigurationUnknownError(std::filesystem::path infoPath)
    : Error("The bundle's property list (" + infoPath.string() +
            ") could not be read, so this build's app group is unknown. Try again once the file can be read."),
      infoPath_(std::move(infoPath)) {}

} // namespace brinkvault

namespace brinkvault::QuotaSyncDefaults {

std::optional<QuotaSyncConfiguration> resolvedShared() {
    // Set once, never replaced nor destroyed: readers on other threads may run while the
    // process exits.
    static std::atomic<const QuotaSyncConfiguration*> kept{nullptr};
    if (const QuotaSyncConfiguration* configuration = kept.load(std::memory_order_acquire)) return *configuration;
    static std::mutex& resolving = *new std::mutex;
    std::lock_guard lock(resolving);
    if (const QuotaSyncConfiguration* configuration = kept.load(std::memory_order_relaxed)) return *configuration;
    // A property list whose read failed says nothing about this build's identifiers:
    // nothing is kept, and the next call reads it again.
    const std::optional<platform::Bundle> bundle = platform::Bundle::mainIfReadable();
    if (!bundle) return std::nullopt;
    const auto* resolved = new QuotaSyncConfiguration(QuotaSyncConfiguration::resolved(*bundle));
    observeForeignCloudValues(*resolved);
    kept.store(resolved, std::memory_order_release);
    return *resolved;
}

QuotaSyncConfiguration shared() {
    // Rather than keep the built-in identifiers (another app group's container, say)
    // until the process exits, only this call answers them.
    return resolvedShared().value_or(QuotaSyncConfiguration());
}

QuotaSyncConfiguration readShared() {
    if (std::optional<QuotaSyncConfiguration> configuration = resolvedShared()) return std::move(*configuration);
    throw QuotaSyncConfigurationUnknownError(platform::Bundle::mainInfoPath());
}

} // namespace brinkvault::QuotaSyncDefaults
