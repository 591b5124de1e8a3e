#pragma once
// Decides whether a program's CloudKit subscriptions must be set up again: one small JSON
// file per scope in the app-group container ("quota-cloud-subscription-sync-<scope>.json")
// remembers the identifier set, time, version and build of the last set-up.
// A plain value; every call reads or writes the file afresh. No lock: concurrent writers
// each replace the file atomically and the last one wins.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaCloudSubscriptionSyncState.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/Bundle.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/JSON.h"

namespace brinkvault {

// A scope that cannot be part of a file name: it holds "/", "\\" or NUL, or normalises to
// "." or "..".
class QuotaCloudSubscriptionSyncScopeError : public Error {
public:
    QuotaCloudSubscriptionSyncScopeError();
};

class QuotaCloudSubscriptionSyncStateStore {
public:
    // Touches no file. Scopes that differ only in case or surrounding white space share a file.
    QuotaCloudSubscriptionSyncStateStore(QuotaSyncConfiguration configuration, std::string scope);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::string& scope() const { return scope_; }

    // The state file is read up to this size; a larger one reads as no state.
    static constexpr std::uint64_t maximumFileBytes = 64 * 1024;

    // The stored state; none when there is no container, no file, or it does not decode,
    // and for a refused scope.
    std::optional<QuotaCloudSubscriptionSyncState> load() const;

    // True when there is no state, the identifier set, version or build changed, or at least
    // minimumInterval seconds have passed since the last set-up.
    bool shouldSync(const std::vector<std::string>& desiredSubscriptionIDs, double minimumInterval,
                    const platform::Bundle& bundle, platform::Date now) const;

    // Writes the state of a successful set-up. Throws QuotaSnapshotStoreError
    // (missingAppGroupContainer), QuotaCloudSubscriptionSyncScopeError, and the encoder's
    // and file errors unchanged; a failure leaves any previous file as it was.
    void markSynced(const std::vector<std::string>& desiredSubscriptionIDs, const platform::Bundle& bundle,
                    platform::Date now) const;

    // Lowercase hexadecimal SHA-256 of the identifiers sorted by code point and joined by
    // line feeds (none at the end); the caller's order does not matter.
    static std::string desiredIDsHash(std::vector<std::string> desiredSubscriptionIDs);

    // "quota-cloud-subscription-sync-" + the scope trimmed, lowercased, spaces as "-", + ".json";
    // none when that scope is refused.
    static std::optional<std::string> fileName(const std::string& scope);

private:
    QuotaSyncConfiguration configuration_;
    std::string scope_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
