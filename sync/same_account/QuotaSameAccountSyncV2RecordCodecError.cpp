#include "sync/same_account/QuotaSameAccountSyncV2RecordCodecError.h"

#include <utility>

#include "platform/JSON.h"

namespace brinkvault {

namespace same_account_record_codec_error {
namespace {

// A text as a developer reads it in a log: in double quotes, escaped as JSON escapes it,
// so one error stays on one line whatever the text holds.
std::string quoted(const std::string& text) {
    return platform::JSONValue(text).dump(-1, ' ', false, platform::JSONValue::error_handler_t::replace);
}

} // namespace
} // namespace same_account_record_codec_error

QuotaSameAccountSyncV2RecordCodecError::QuotaSameAccountSyncV2RecordCodecError(Kind kind, std::string first,
                                                                               std::string second,
                                                                               const std::string& description)
    : Error(description), kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

QuotaSameAccountSyncV2RecordCodecError
QuotaSameAccountSyncV2RecordCodecError::unexpectedRecordType(std::string expected, std::string actual) {
    const std::string text = "Unexpected CloudKit record type: expected " + expected + ", got " + actual + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::unexpectedRecordType, std::move(expected), std::move(actual),
                                                  text);
}

QuotaSameAccountSyncV2RecordCodecError QuotaSameAccountSyncV2RecordCodecError::missingField(std::string field) {
    const std::string text = "Missing CloudKit record field: " + field + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::missingField, std::move(field), {}, text);
}

QuotaSameAccountSyncV2RecordCodecError QuotaSameAccountSyncV2RecordCodecError::hashMismatch(std::string field) {
    const std::string text = "CloudKit record hash mismatch for field: " + field + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::hashMismatch, std::move(field), {}, text);
}

QuotaSameAccountSyncV2RecordCodecError
QuotaSameAccountSyncV2RecordCodecError::invalidSessionDescriptorRowID(std::string rowID) {
    const std::string text = "Invalid same-account session descriptor rowID: " + rowID + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::invalidSessionDescriptorRowID, std::move(rowID), {}, text);
}

QuotaSameAccountSyncV2RecordCodecError QuotaSameAccountSyncV2RecordCodecError::emptyEnvelopeID() {
    return QuotaSameAccountSyncV2RecordCodecError(Kind::emptyEnvelopeID, {}, {},
                                                  "Cannot encode a notify event with an empty envelope ID.");
}

std::string QuotaSameAccountSyncV2RecordCodecError::textualDescription() const {
    using same_account_record_codec_error::quoted;
    switch (kind_) {
    case Kind::unexpectedRecordType:
        return "unexpectedRecordType(expected: " + quoted(first_) + ", actual: " + quoted(second_) + ")";
    case Kind::missingField:
        return "missingField(" + quoted(first_) + ")";
    case Kind::hashMismatch:
        return "hashMismatch(" + quoted(first_) + ")";
    case Kind::invalidSessionDescriptorRowID:
        return "invalidSessionDescriptorRowID(" + quoted(first_) + ")";
    case Kind::emptyEnvelopeID:
        return "emptyEnvelopeID";
    }
    return description();
}

} // namespace brinkvault
