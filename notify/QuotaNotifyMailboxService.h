#pragma once
// The cross-account notify mailbox: one device leaves envelopes for a paired device of
// another iCloud account as "QuotaBridgeNotifyMailbox" records in the public database,
// named and tagged by the pairing token both know; the receiver fetches the pending ones
// after its envelope cursor and marks them consumed.
// A value without state or locks; any number of calls may run at once. The pairing token
// never reaches an observation: it is written "sha256:" + its digest, record names too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaCloudKitSaveExecutor.h"
#include "core/QuotaSyncConfiguration.h"
#include "notify/NotifyCloudRecordSupport.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyEnvelopeCursor.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Record.h"

namespace brinkvault {

struct QuotaNotifyMailboxMessage {
    std::string recordName;
    std::string pairingToken;
    QuotaNotifyEnvelope envelope;
};

class QuotaNotifyMailboxService {
public:
    static constexpr const char* recordType = "QuotaBridgeNotifyMailbox";
    static constexpr const char* component = "cloudkit_notify_mailbox";
    static constexpr const char* nameSeparator = ":notify:";

    explicit QuotaNotifyMailboxService(
        QuotaSyncConfiguration configuration,
        platform::cloudkit::ServiceEnvironment environment = platform::cloudkit::ServiceEnvironment::current());

    const QuotaSyncConfiguration& configuration() const { return configuration_; }

    // Token + ":notify:" + id, joined unchanged.
    static std::string recordName(const std::string& pairingToken, const std::string& envelopeID);
    // The name with its token part masked, for logs.
    static std::string maskedRecordName(const std::string& recordName,
                                        const std::optional<std::string>& pairingToken = std::nullopt);

    // Saves the envelope's record (pending again if it was consumed) and returns its name.
    // One attempt. Throws the precondition's QuotaCloudPairingError, encoding errors, and
    // the save's CloudKitError.
    std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& pairingToken,
                        const std::string& caller) const;

    // The pending envelopes of the token addressed to the device and newer than the cursor,
    // at most `limit` (taken within 1…100), oldest first. Changes nothing. Throws the
    // precondition's error and any page's CloudKitError.
    std::vector<QuotaNotifyMailboxMessage> fetchPending(const std::string& pairingToken, const std::string& deviceKey,
                                                        const std::optional<QuotaNotifyEnvelopeCursor>& afterCursor,
                                                        std::int64_t limit, const std::string& caller) const;

    // Marks each named record consumed by the device, one at a time; an already consumed
    // record keeps its first consumer. A name that fails, or that is no mailbox record of
    // its own token addressed to this device, is recorded as "consume_failed" and left
    // unwritten. Never throws.
    void consume(const std::vector<std::string>& recordNames, const std::string& deviceKey,
                 const std::string& caller) const;

    // The envelope record of `publish`, with its blob's sizes and encoding. Throws encoder
    // and codec errors.
    using EncodedRecord = notify_cloud::EncodedRecord;
    EncodedRecord makeRecord(const QuotaNotifyEnvelope& envelope, const std::string& pairingToken) const;

    // The message a fetched record holds; none when it is consumed, misses a field or does
    // not decode. Never throws.
    std::optional<QuotaNotifyMailboxMessage> decodeRecord(const platform::cloudkit::Record& record) const;

private:
    void consumeOne(const std::string& recordName, const std::string& deviceKey) const;

    QuotaSyncConfiguration configuration_;
    platform::cloudkit::ServiceEnvironment environment_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    QuotaCloudKitSaveExecutor saveExecutor_;
};

} // namespace brinkvault
