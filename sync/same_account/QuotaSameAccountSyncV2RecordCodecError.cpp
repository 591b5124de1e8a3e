/*
 * Builds the codec's error values. Each factory formats its user-facing text once, passes it to
 * the Error base, and stores the case kind with up to two texts that equality and
 * textualDescription read. The constructor is private, so the five factories are the only way to
 * make one.
 */
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodecError.h"

#include <utility>

#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

namespace brinkvault {

// The description is fixed here. first and second are moved in, and a place a case does not use
// holds empty text.
QuotaSameAccountSyncV2RecordCodecError::QuotaSameAccountSyncV2RecordCodecError(Kind kind, std::string first,
                                                                               std::string second,
                                                                               const std::string& description)
    : Error(description), kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

QuotaSameAccountSyncV2RecordCodecError
QuotaSameAccountSyncV2RecordCodecError::unexpectedRecordType(std::string expected, std::string actual) {
    // The text is built before expected and actual are moved into the error, which would leave
    // them empty. For example, expected X and got Y gives "Unexpected CloudKit record type:
    // expected X, got Y."
    const std::string text = "Unexpected CloudKit record type: expected " + expected + ", got " + actual + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::unexpectedRecordType, std::move(expected), std::move(actual),
                                                  text);
}

QuotaSameAccountSyncV2RecordCodecError QuotaSameAccountSyncV2RecordCodecError::missingField(std::string field) {
    const std::string text = "Missing CloudKit record field: " + field + ".";
    // second stays empty, so two missingField errors are equal exactly when their field names are.
    return QuotaSameAccountSyncV2RecordCodecError(Kind::missingField, std::move(field), {}, text);
}

QuotaSameAccountSyncV2RecordCodecError QuotaSameAccountSyncV2RecordCodecError::hashMismatch(std::string field) {
    const std::string text = "CloudKit record hash mismatch for field: " + field + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::hashMismatch, std::move(field), {}, text);
}

QuotaSameAccountSyncV2RecordCodecError
QuotaSameAccountSyncV2RecordCodecError::invalidSessionDescriptorRowID(std::string rowID) {
    // The row ID goes into the text unquoted and untrimmed, as the caller gave it.
    const std::string text = "Invalid same-account session descriptor rowID: " + rowID + ".";
    return QuotaSameAccountSyncV2RecordCodecError(Kind::invalidSessionDescriptorRowID, std::move(rowID), {}, text);
}

QuotaSameAccountSyncV2RecordCodecError QuotaSameAccountSyncV2RecordCodecError::emptyEnvelopeID() {
    // Both texts are empty, so every emptyEnvelopeID error equals every other.
    return QuotaSameAccountSyncV2RecordCodecError(Kind::emptyEnvelopeID, {}, {},
                                                  "Cannot encode a notify event with an empty envelope ID.");
}

// Names the case and quotes its texts. The final return is reached only for a Kind value outside
// the five cases.
std::string QuotaSameAccountSyncV2RecordCodecError::textualDescription() const {
    switch (kind_) {
    case Kind::unexpectedRecordType:
        return "unexpectedRecordType(expected: " + quotedErrorArgument(first_) +
               ", actual: " + quotedErrorArgument(second_) + ")";
    case Kind::missingField:
        return "missingField(" + quotedErrorArgument(first_) + ")";
    case Kind::hashMismatch:
        return "hashMismatch(" + quotedErrorArgument(first_) + ")";
    case Kind::invalidSessionDescriptorRowID:
        return "invalidSessionDescriptorRowID(" + quotedErrorArgument(first_) + ")";
    case Kind::emptyEnvelopeID:
        return "emptyEnvelopeID";
    }
    return description();
}

} // namespace brinkvault
