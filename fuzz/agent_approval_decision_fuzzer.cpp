// Feeds arbitrary bytes as the payload of an agent-approval decision record. A payload
// that does not decode, or disagrees with the record around it, is simply none.

#include <cstddef>
#include <cstdint>

#include "notify/QuotaAgentApprovalDecisionService.h"
#include "platform/cloudkit/Record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ck = brinkvault::platform::cloudkit;
    static const brinkvault::QuotaAgentApprovalDecisionService service{brinkvault::QuotaSyncConfiguration{},
                                                                       ck::ServiceEnvironment{}};
    ck::Record record("QuotaAgentApprovalDecision", ck::RecordID("agent_approval_decision:a"));
    record.set("sortKey", "00000000000000000000:a");
    record.set("targetMacKey", "mac");
    record.set("payload", brinkvault::platform::Data(data, data + size));
    (void)service.decodeRecord(record, "agent_approval_decision:a", std::string("mac"));
    return 0;
}
