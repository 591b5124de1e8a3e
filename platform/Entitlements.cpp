/*
 * Answers which entitlements the current task holds: from a process-wide override that
 * ScopedEntitlementsOverride installs, or, when none is active, from Entitlements.plist in the
 * resources folder, read and parsed at every call. The override state is one static guarded by a
 * mutex; each scope saves the state it found and restores it when destroyed, so nested scopes must
 * end in reverse order.
 */
#include "platform/Entitlements.h"

#include <mutex>

#include "platform/FileSystem.h"
#include "platform/Resources.h"

namespace brinkvault::platform {

namespace entitlements_file {
namespace {

// An entitlements list is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t maximumEntitlementsFileBytes = 256 * 1024;

// With active set, entitlements holding no value means there is no task at all, which differs from
// an empty dictionary.
struct OverrideState {
    std::mutex mutex;
    bool active = false;
    std::optional<PropertyListDictionary> entitlements;
};

OverrideState& overrideState() {
    static OverrideState state;
    return state;
}

PropertyListDictionary installedEntitlements() {
    try {
        const Data bytes = FileSystem::readFile(resourcesDirectory() / "Entitlements.plist", maximumEntitlementsFileBytes);
        const auto parsed = PropertyList::parse(bytes);
        // A file that parses but whose root is not a dictionary also grants nothing.
        if (parsed && parsed->asDictionary()) return *parsed->asDictionary();
    } catch (const std::exception&) {
        // A file that cannot be read grants nothing.
    }
    return {};
}

} // namespace
} // namespace entitlements_file

std::optional<PropertyListValue> TaskEntitlements::value(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::optional<TaskEntitlements> currentTaskEntitlements() {
    auto& state = entitlements_file::overrideState();
    {
        const std::lock_guard lock(state.mutex);
        if (state.active) {
            // An override holding no value reports no task, and the file is not read.
            if (!state.entitlements) return std::nullopt;
            return TaskEntitlements{*state.entitlements};
        }
    }
    // The file is read after the lock is released, so a slow read does not hold up overrides.
    return TaskEntitlements{entitlements_file::installedEntitlements()};
}

ScopedEntitlementsOverride::ScopedEntitlementsOverride(std::optional<PropertyListDictionary> entitlements) {
    auto& state = entitlements_file::overrideState();
    const std::lock_guard lock(state.mutex);
    hadPrevious_ = state.active;
    // The previous entitlements are moved out here, and the destructor moves them back.
    previous_ = std::move(state.entitlements);
    state.active = true;
    state.entitlements = std::move(entitlements);
}

ScopedEntitlementsOverride::~ScopedEntitlementsOverride() {
    auto& state = entitlements_file::overrideState();
    const std::lock_guard lock(state.mutex);
    state.active = hadPrevious_;
    state.entitlements = std::move(previous_);
}

} // namespace brinkvault::platform
