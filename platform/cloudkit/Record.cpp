/*
 * Implements the record value. Fields live in a vector of key/value pairs kept in first-set order
 * and searched linearly. set and remove record each touched key in changedKeys_ until
 * applyServerState stamps the server's system fields and clears that set. fromServer builds a
 * record and then applies server state, so such a record starts with no changed keys. The file
 * also defines FieldValue's debug text and the names of its kinds.
 */
#include "platform/cloudkit/Record.h"

#include <algorithm>
#include <cstdio>

#include "platform/CLocale.h"

namespace brinkvault::platform::cloudkit {

Record::Record(std::string recordType, RecordID recordID)
    : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

Record Record::fromServer(std::string recordType, RecordID recordID,
                          std::vector<std::pair<std::string, FieldValue>> fields, std::string changeTag, Date created,
                          Date modified) {
    Record record(std::move(recordType), std::move(recordID));
    record.fields_ = std::move(fields);
    record.applyServerState(std::move(changeTag), created, modified);
    return record;
}

// The key is marked changed even when the new value equals the old one. An existing key is
// overwritten in place, so its position in fields_ is kept.
void Record::set(const std::string& key, FieldValue value) {
    changedKeys_.insert(key);
    for (auto& [fieldKey, fieldValue] : fields_) {
        if (fieldKey == key) {
            fieldValue = std::move(value);
            return;
        }
    }
    fields_.emplace_back(key, std::move(value));
}

// Removing a key that holds no value still marks it changed, so a save would clear it on the
// server.
void Record::remove(const std::string& key) {
    changedKeys_.insert(key);
    std::erase_if(fields_, [&](const auto& field) { return field.first == key; });
}

const FieldValue* Record::get(const std::string& key) const {
    for (const auto& [fieldKey, fieldValue] : fields_) {
        if (fieldKey == key) return &fieldValue;
    }
    return nullptr;
}

std::vector<std::string> Record::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(fields_.size());
    for (const auto& field : fields_) keys.push_back(field.first);
    return keys;
}

void Record::applyServerState(std::string changeTag, Date created, Date modified) {
    recordChangeTag_ = std::move(changeTag);
    creationDate_ = created;
    modificationDate_ = modified;
    changedKeys_.clear();
}

// The copy keeps the system fields and changedKeys_ as they are, and only fields_ shrinks. An
// empty key list leaves no fields, while an absent list returns a full copy.
Record Record::restrictedTo(const std::optional<std::vector<std::string>>& desiredKeys) const {
    if (!desiredKeys) return *this;
    Record copy = *this;
    std::erase_if(copy.fields_, [&](const auto& field) {
        return std::find(desiredKeys->begin(), desiredKeys->end(), field.first) == desiredKeys->end();
    });
    return copy;
}

// The size check plus a lookup for each key makes field order irrelevant, given that keys are
// distinct. {a:1, b:2} matches {b:2, a:1}.
bool Record::hasSameContent(const Record& other) const {
    if (recordType_ != other.recordType_ || recordID_ != other.recordID_) return false;
    if (fields_.size() != other.fields_.size()) return false;
    for (const auto& [key, value] : fields_) {
        const FieldValue* otherValue = other.get(key);
        if (!otherValue || !(*otherValue == value)) return false;
    }
    return true;
}

// Text is wrapped in quotes without escaping, and bytes show only their count. Doubles are written
// with %.17g under the C locale, so 0.5 prints as 0.5 everywhere.
std::string FieldValue::debugDescription() const {
    switch (kind()) {
    case Kind::text: return "\"" + *asText() + "\"";
    case Kind::int64: return std::to_string(*asInt64());
    case Kind::doubleValue: {
        const CLocaleScope cNumbers;
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", *asDouble());
        return buffer;
    }
    case Kind::date: return ISO8601::formatWithMilliseconds(*asDate());
    case Kind::bytes: return "<" + std::to_string(asBytes()->size()) + " bytes>";
    case Kind::reference: return "<reference " + asReference()->recordID.recordName + ">";
    // Lists recurse into their elements. The size() > 1 test puts ", " before every element but
    // the first, so [1, 2] prints as [1, 2].
    case Kind::list: {
        std::string text = "[";
        for (const auto& element : *asList()) {
            if (text.size() > 1) text += ", ";
            text += element.debugDescription();
        }
        return text + "]";
    }
    }
    return {};
}

std::string toString(FieldValue::Kind kind) {
    switch (kind) {
    case FieldValue::Kind::text: return "text";
    case FieldValue::Kind::int64: return "int64";
    case FieldValue::Kind::doubleValue: return "double";
    case FieldValue::Kind::date: return "date";
    case FieldValue::Kind::bytes: return "bytes";
    case FieldValue::Kind::reference: return "reference";
    case FieldValue::Kind::list: return "list";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

} // namespace brinkvault::platform::cloudkit
