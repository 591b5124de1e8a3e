#pragma once
// A record as client and server exchange it: a type, an ID, typed fields, and the
// system fields the server sets (creation and modification dates, the change tag).
// A plain value: copies are independent. It remembers which keys were set or
// cleared since it was made or came from the server: what a save sends.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Date.h"
#include "platform/cloudkit/FieldValue.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault::platform::cloudkit {

class Record {
public:
    // The server refuses a record whose fields take more than this many bytes.
    static constexpr std::size_t maximumRecordSizeBytes = 1024 * 1024;

    Record(std::string recordType, RecordID recordID);

    const std::string& recordType() const { return recordType_; }
    const RecordID& recordID() const { return recordID_; }

    // Sets a field (keeping its place when it exists) and marks the key changed.
    void set(const std::string& key, FieldValue value);
    // Clears a field and marks the key changed (a save clears it on the server too).
    void remove(const std::string& key);
    // The value of a field, or null when it holds none.
    const FieldValue* get(const std::string& key) const;
    bool contains(const std::string& key) const { return get(key) != nullptr; }

    // The keys that hold a value, in the order they were first set.
    std::vector<std::string> allKeys() const;
    const std::vector<std::pair<std::string, FieldValue>>& fields() const { return fields_; }

    // Keys set or removed since the record was made or came from the server.
    const std::set<std::string>& changedKeys() const { return changedKeys_; }

    // System fields; no value until the server has stored the record.
    const std::optional<std::string>& recordChangeTag() const { return recordChangeTag_; }
    const std::optional<Date>& creationDate() const { return creationDate_; }
    const std::optional<Date>& modificationDate() const { return modificationDate_; }

    // Used by the server side: a record as stored, with its system fields and no
    // changed keys. The keys must be distinct.
    static Record fromServer(std::string recordType, RecordID recordID,
                             std::vector<std::pair<std::string, FieldValue>> fields, std::string changeTag, Date created,
                             Date modified);

    // Used by the server side: stamps the system fields and forgets the changed keys,
    // as a record fresh from the server has none.
    void applyServerState(std::string changeTag, Date created, Date modified);
    // Used by tests that need a record whose tag the server never issued.
    void setRecordChangeTag(std::optional<std::string> tag) { recordChangeTag_ = std::move(tag); }

    // A copy that keeps only the given keys (system fields kept); all keys when absent.
    Record restrictedTo(const std::optional<std::vector<std::string>>& desiredKeys) const;

    // Fields, type and ID equal; the system fields and changed keys are not compared.
    bool hasSameContent(const Record& other) const;

private:
    std::string recordType_;
    RecordID recordID_;
    std::vector<std::pair<std::string, FieldValue>> fields_;
    std::set<std::string> changedKeys_;
    std::optional<std::string> recordChangeTag_;
    std::optional<Date> creationDate_;
    std::optional<Date> modificationDate_;
};

} // namespace brinkvault::platform::cloudkit
