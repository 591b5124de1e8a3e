#pragma once
// What the same-account record codec throws: a record of the wrong type, a field that is
// missing or unusable, a payload whose digest does not match, a row ID that does not
// split into two IDs, or a notify envelope without an ID. A plain value with equality.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSameAccountSyncV2RecordCodecError : public Error {
public:
    enum class Kind {
        unexpectedRecordType,
        missingField,
        hashMismatch,
        invalidSessionDescriptorRowID,
        emptyEnvelopeID
    };

    static QuotaSameAccountSyncV2RecordCodecError unexpectedRecordType(std::string expected, std::string actual);
    static QuotaSameAccountSyncV2RecordCodecError missingField(std::string field);
    static QuotaSameAccountSyncV2RecordCodecError hashMismatch(std::string field);
    // Carries the row ID exactly as the caller handed it in.
    static QuotaSameAccountSyncV2RecordCodecError invalidSessionDescriptorRowID(std::string rowID);
    static QuotaSameAccountSyncV2RecordCodecError emptyEnvelopeID();

    Kind kind() const { return kind_; }
    // The case's texts: the expected and actual type, or the field name, or the row ID.
    const std::string& first() const { return first_; }
    const std::string& second() const { return second_; }

    // The user-facing text; always present.
    std::string errorDescription() const { return description(); }
    // The case name and its texts, quoted: missingField("payloadBlob").
    std::string textualDescription() const override;

    bool operator==(const QuotaSameAccountSyncV2RecordCodecError& other) const {
        return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_;
    }

private:
    QuotaSameAccountSyncV2RecordCodecError(Kind kind, std::string first, std::string second,
                                           const std::string& description);

    Kind kind_;
    std::string first_;
    std::string second_;
};

} // namespace brinkvault
