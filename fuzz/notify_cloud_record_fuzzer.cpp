// Feeds arbitrary bytes, under any encoding marker, to the decoding of the notify records
// that come over CloudKit: a same-account event and a cross-account mailbox record. The
// first byte picks the marker (none, "plain", "lzfse" or a stray text) and whether the
// mailbox record is marked consumed; the rest is the stored envelope data. A record that
// does not decode is simply none.

#include <cstddef>
#include <cstdint>
#include <string>

#include "notify/QuotaNotifyCloudEventService.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "platform/Date.h"
#include "platform/cloudkit/Record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ck = brinkvault::platform::cloudkit;
    if (size == 0) return 0;
    static const brinkvault::QuotaNotifyCloudEventService events{brinkvault::QuotaSyncConfiguration{}, ck::ServiceEnvironment{}};
    static const brinkvault::QuotaNotifyMailboxService mailbox{brinkvault::QuotaSyncConfiguration{}, ck::ServiceEnvironment{}};
    static const char* const markers[] = {nullptr, "plain", "lzfse", "LZFSE"};
    const char* marker = markers[data[0] % 4];
    const brinkvault::platform::Data payload(data + 1, data + size);

    ck::Record event("QuotaNotifyCloudEvent", ck::RecordID("notify_event:fuzz"));
    event.set("sortKey", "00000000000000000000:fuzz");
    event.set("envelopeData", payload);
    if (marker) event.set("envelopeEncoding", marker);
    (void)events.decodeRecord(event, "notify_event:fuzz");

    ck::Record mail("QuotaBridgeNotifyMailbox", ck::RecordID("token:notify:fuzz"));
    mail.set("pairingToken", "token");
    mail.set("envelopeData", payload);
    if (marker) mail.set("envelopeEncoding", marker);
    if (data[0] & 4) mail.set("consumedAt", brinkvault::platform::Date(0));
    (void)mailbox.decodeRecord(mail);
    return 0;
}
