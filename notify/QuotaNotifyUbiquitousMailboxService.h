#pragma once
// Carries notify envelopes between the user's devices through the iCloud key-value store:
// the whole mailbox is one entry (the blob-encoded JSON of the newest envelopes) beside
// its ".encoding" marker. A value without state or locks; each call works on the store
// directly, and a publish is not atomic against other writers (the later write wins).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyDeliveryStateStore.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyEnvelopeCursor.h"
#include "notify/QuotaNotifyUbiquitousMailbox.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaNotifyUbiquitousMailboxService {
public:
    explicit QuotaNotifyUbiquitousMailboxService(QuotaSyncConfiguration configuration);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }

    // Merges the envelope (replacing one of the same id), keeps the newest maxEntries and
    // writes value, marker, then synchronizes, unless both stored bytes are already equal.
    // Returns the number of entries stored. A value that does not read is recovered as far
    // as it goes (the other encoding when marker and bytes disagree, then entry by entry);
    // one that is no mailbox at all is first kept in this device's home (see
    // unreadableValueURL) and then replaced by a one-entry mailbox of version 1, as a
    // missing value is. Throws QuotaKeyValueStoreError (synchronizeFailed; both values
    // stay set), encoder and codec errors, and, writing nothing, the file error of a value
    // that could not be kept and platform::KeyValueStoreReadError when the store cannot be
    // read.
    std::int64_t publish(const QuotaNotifyEnvelope& envelope, QuotaKeyValueStore& store, const std::string& caller,
                         std::int64_t maxEntries) const;

    // The stored mailbox in stored order. Throws QuotaSnapshotStoreError (missingCloudValue)
    // for a missing value, and codec and decoding errors.
    QuotaNotifyUbiquitousMailbox load(QuotaKeyValueStore& store, const std::string& caller) const;

    // The envelopes for this device after the cursor and not yet delivered, oldest first.
    // Every entry at or after the cursor's instant is a candidate except the cursor's own
    // envelope, so a burst within one second is never lost; the delivery state drops what
    // was delivered. Changes nothing. Throws what load throws.
    std::vector<QuotaNotifyEnvelope> pending(const std::string& deviceKey,
                                             QuotaNotifyDeliveryStateStore& deliveryStateStore,
                                             const std::optional<QuotaNotifyEnvelopeCursor>& afterCursor,
                                             QuotaKeyValueStore& store, const std::string& caller) const;

    // The mailbox key and its marker key.
    const std::string& mailboxKey() const { return configuration_.ubiquitousNotifyMailboxKey; }
    std::string encodingKey() const { return mailboxKey() + ".encoding"; }

    // Where an unreadable mailbox value is kept before publish replaces it: set-aside
    // copies of this path (FileQuarantine naming, the newest three kept), in the app
    // group's container, or in Application Support when there is none; the file itself
    // is never written. Named after the mailbox key.
    std::filesystem::path unreadableValueURL() const;

private:
    // The mailbox publish starts from; `caller` is publish's own label.
    QuotaNotifyUbiquitousMailbox existingMailbox(QuotaKeyValueStore& store, const std::string& caller) const;
    // Records "load" for `caller`, then decodes the stored bytes.
    QuotaNotifyUbiquitousMailbox decodeMailbox(const platform::Data& value, const std::optional<std::string>& marker,
                                               const std::string& caller) const;
    // Keeps the bytes of a value that is no mailbox and records "store_quarantined".
    void keepUnreadableValue(const platform::Data& value, const std::optional<std::string>& marker,
                             const std::string& caller) const;

    QuotaSyncConfiguration configuration_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
