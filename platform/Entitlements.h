#pragma once
// The running process's entitlements, as the platform's security framework reports them
// for the current task. This platform grants none by itself: they come from the property
// list "Entitlements.plist" in the installed resources folder (a missing or unreadable
// file grants nothing), or from a test override. Thread-safe; read at every call.

#include <optional>
#include <string>

#include "platform/PropertyListValue.h"

namespace brinkvault::platform {

// What the current task holds; no value when there is no task for the process.
struct TaskEntitlements {
    PropertyListDictionary values;

    // The value of one entitlement key, if granted.
    std::optional<PropertyListValue> value(const std::string& key) const;
};

std::optional<TaskEntitlements> currentTaskEntitlements();

// Replaces the entitlements for the lifetime of the scope; no value means "no task".
// Scopes nest; destroy them in reverse order.
class ScopedEntitlementsOverride {
public:
    explicit ScopedEntitlementsOverride(std::optional<PropertyListDictionary> entitlements);
    ~ScopedEntitlementsOverride();
    ScopedEntitlementsOverride(const ScopedEntitlementsOverride&) = delete;
    ScopedEntitlementsOverride& operator=(const ScopedEntitlementsOverride&) = delete;

private:
    bool hadPrevious_ = false;
    std::optional<PropertyListDictionary> previous_;
};

} // namespace brinkvault::platform
