#pragma once
// Saving a list of records into the private database: the interface services hold, and
// its CloudKit implementation. One call is one save request for the whole list, atomic
// as the executor makes it; splitting into chunks is the caller's work. The saver holds
// no state besides its executor, records no observation and may run beside other saves.

#include <vector>

#include "core/QuotaCloudKitSaveExecutor.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/cloudkit/Record.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CloudRecordSaving {
public:
    virtual ~QuotaSameAccountSyncV2CloudRecordSaving() = default;
    // Blocks until CloudKit has answered; throws its error unchanged.
    virtual void save(const std::vector<platform::cloudkit::Record>& records,
                      const QuotaSyncConfiguration& configuration) = 0;
};

class QuotaSameAccountSyncV2CloudRecordSaver final : public QuotaSameAccountSyncV2CloudRecordSaving {
public:
    explicit QuotaSameAccountSyncV2CloudRecordSaver(QuotaCloudKitSaveExecutor executor) : executor(executor) {}

    // Opens the container of configuration.cloudKitContainerID (unchecked) for this call
    // and hands the whole list to the executor with its private database. Throws the
    // operation's error, or the first per-record error.
    void save(const std::vector<platform::cloudkit::Record>& records,
              const QuotaSyncConfiguration& configuration) override;

    QuotaCloudKitSaveExecutor executor;
};

} // namespace brinkvault
