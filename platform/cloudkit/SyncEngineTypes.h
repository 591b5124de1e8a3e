#pragma once
// The two values a sync engine hands its owner to keep between launches: its saved
// state (opaque to the owner) and a change it still has to send for one record.
// There is no engine behind them here; stores only keep and hand back these values.
// Plain values; any thread.

#include <string>
#include <utility>

#include "platform/Data.h"
#include "platform/JSON.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault::platform::cloudkit {

// The engine's state as it asked to have it kept. Owners treat it as opaque bytes and
// only give it back; its JSON form is {"payload": <Base64 of the bytes>}.
struct SyncEngineStateSerialization {
    Data payload;

    bool operator==(const SyncEngineStateSerialization&) const = default;

    void encode(JSONEncodingContainer& container) const { container.encode("payload", payload); }
    static SyncEngineStateSerialization decode(const JSONDecodingContainer& container) {
        return SyncEngineStateSerialization{container.decode<Data>("payload")};
    }
};

// One record change the engine still has to send: a save or a delete of a record ID.
struct PendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };

    Kind kind = Kind::saveRecord;
    RecordID recordID;

    static PendingRecordZoneChange save(RecordID recordID) { return {Kind::saveRecord, std::move(recordID)}; }
    static PendingRecordZoneChange deleteRecord(RecordID recordID) { return {Kind::deleteRecord, std::move(recordID)}; }

    bool operator==(const PendingRecordZoneChange&) const = default;
};

} // namespace brinkvault::platform::cloudkit
