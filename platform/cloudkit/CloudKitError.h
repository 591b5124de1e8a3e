#pragma once
// The errors of the stand-in CloudKit service: the platform's numeric codes, a
// description, a user-information map (the retry-after hint lives there), and for
// some codes the records involved (the server's record for a conflict, the
// per-record errors of a partial failure).
// Values are cheap to copy; the attached records are shared and immutable.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Error.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault::platform::cloudkit {

class Record;

// The platform's error codes. The type holds any int, so codes this list does not
// name (a newer server's, or a negative one) still travel unchanged.
enum class ErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    missingEntitlement = 8,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    resultsTruncated = 13,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    assetFileNotFound = 16,
    assetFileModified = 17,
    incompatibleVersion = 18,
    constraintViolation = 19,
    operationCancelled = 20,
    changeTokenExpired = 21,
    batchRequestFailed = 22,
    zoneBusy = 23,
    badDatabase = 24,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
    tooManyParticipants = 29,
    alreadyShared = 30,
    referenceViolation = 31,
    managedAccountRestricted = 32,
    participantMayNeedVerification = 33,
    serverResponseLost = 34,
    assetNotAvailable = 35,
    accountTemporarilyUnavailable = 36,
};

// The code's name ("serverRecordChanged"), or "code <n>" for a code without one.
std::string toString(ErrorCode code);

// One entry of an error's user information: a number or a text, as the platform's
// dictionaries hold them. A retry-after hint that is not a number is a text here.
using UserInfoValue = std::variant<std::int64_t, double, std::string>;

class CloudKitError : public brinkvault::Error {
public:
    // The user-information key of the server's retry-after hint, in seconds.
    static constexpr const char* retryAfterKey = "CKRetryAfter";

    // A description is made from the code when none is given.
    explicit CloudKitError(ErrorCode code, std::string description = {});

    ErrorCode code() const { return code_; }
    int codeValue() const { return static_cast<int>(code_); }

    std::string description() const override { return what(); }

    // The user information; the retry-after hint is one entry of it.
    const std::map<std::string, UserInfoValue>& userInfo() const { return userInfo_; }
    CloudKitError& setUserInfo(const std::string& key, UserInfoValue value);

    // The hint under retryAfterKey when it holds a number (integers widened); no
    // value when it is absent or holds something else.
    std::optional<double> retryAfterSeconds() const;
    CloudKitError& setRetryAfterSeconds(double seconds) { return setUserInfo(retryAfterKey, seconds); }

    // serverRecordChanged: the record as the server holds it, the record the client
    // tried to save, and the record the client's change tag named (when known).
    const Record* serverRecord() const { return serverRecord_.get(); }
    const Record* clientRecord() const { return clientRecord_.get(); }
    CloudKitError& setServerRecord(Record record);
    CloudKitError& setClientRecord(Record record);

    // partialFailure of a record operation: the error of each record that failed, in
    // the order reported.
    using PartialErrors = std::vector<std::pair<RecordID, CloudKitError>>;
    const PartialErrors& partialErrorsByItemID() const;
    CloudKitError& setPartialErrors(PartialErrors errors);
    // The error of one record in a partial failure, if it failed.
    const CloudKitError* partialError(const RecordID& recordID) const;

    // partialFailure of a zone-change fetch: the error of each zone that failed.
    using ZonePartialErrors = std::vector<std::pair<ZoneID, CloudKitError>>;
    const ZonePartialErrors& partialErrorsByZoneID() const;
    CloudKitError& setZonePartialErrors(ZonePartialErrors errors);
    const CloudKitError* zonePartialError(const ZoneID& zoneID) const;

private:
    ErrorCode code_;
    std::map<std::string, UserInfoValue> userInfo_;
    std::shared_ptr<const Record> serverRecord_;
    std::shared_ptr<const Record> clientRecord_;
    std::shared_ptr<const PartialErrors> partialErrors_;
    std::shared_ptr<const ZonePartialErrors> zonePartialErrors_;
};

} // namespace brinkvault::platform::cloudkit
