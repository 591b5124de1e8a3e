#include "sync/same_account/QuotaSameAccountSyncV2CloudRecordSaver.h"

#include "platform/cloudkit/Container.h"

namespace brinkvault {

void QuotaSameAccountSyncV2CloudRecordSaver::save(const std::vector<platform::cloudkit::Record>& records,
                                                  const QuotaSyncConfiguration& configuration) {
    // A container per call: the account and cloud home are the ones current now.
    const platform::cloudkit::Container container(configuration.cloudKitContainerID);
    executor.save(records, container.privateCloudDatabase());
}

} // namespace brinkvault
