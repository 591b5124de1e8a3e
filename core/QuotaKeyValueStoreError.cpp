/*
 * The factory builds a description that names the platform's iCloud key-value store and the
 * context. Equality compares only the kind and the context, not the description text.
 */
#include "core/QuotaKeyValueStoreError.h"

#include <utility>

namespace brinkvault {

QuotaKeyValueStoreError::QuotaKeyValueStoreError(Kind kind, std::string context, const std::string& description)
    : Error(description), kind_(kind), context_(std::move(context)) {}

QuotaKeyValueStoreError QuotaKeyValueStoreError::synchronizeFailed(std::string context) {
    const std::string description = "NSUbiquitousKeyValueStore synchronize returned false for " + context + ".";
    return QuotaKeyValueStoreError(Kind::synchronizeFailed, std::move(context), description);
}

} // namespace brinkvault
