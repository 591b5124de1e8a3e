/*
 * Builds the error values of the CloudKit layer: code names for text, a default description when
 * none is given, and setters that attach user information, conflict records and the per-item
 * errors of a partial failure. Attachments are stored as shared_ptr to const, so copies of an
 * error share them. The setters replace a pointer rather than edit what it points to. The readers
 * return an empty list or a null pointer when nothing was attached.
 */
#include "platform/cloudkit/CloudKitError.h"

#include "platform/cloudkit/Record.h"

namespace brinkvault::platform::cloudkit {
namespace {

// Returns null for a value outside the named cases, which toString turns into a numbered text.
const char* codeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::internalError: return "internalError";
    case ErrorCode::partialFailure: return "partialFailure";
    case ErrorCode::networkUnavailable: return "networkUnavailable";
    case ErrorCode::networkFailure: return "networkFailure";
    case ErrorCode::badContainer: return "badContainer";
    case ErrorCode::serviceUnavailable: return "serviceUnavailable";
    case ErrorCode::requestRateLimited: return "requestRateLimited";
    case ErrorCode::missingEntitlement: return "missingEntitlement";
    case ErrorCode::notAuthenticated: return "notAuthenticated";
    case ErrorCode::permissionFailure: return "permissionFailure";
    case ErrorCode::unknownItem: return "unknownItem";
    case ErrorCode::invalidArguments: return "invalidArguments";
    case ErrorCode::resultsTruncated: return "resultsTruncated";
    case ErrorCode::serverRecordChanged: return "serverRecordChanged";
    case ErrorCode::serverRejectedRequest: return "serverRejectedRequest";
    case ErrorCode::assetFileNotFound: return "assetFileNotFound";
    case ErrorCode::assetFileModified: return "assetFileModified";
    case ErrorCode::incompatibleVersion: return "incompatibleVersion";
    case ErrorCode::constraintViolation: return "constraintViolation";
    case ErrorCode::operationCancelled: return "operationCancelled";
    case ErrorCode::changeTokenExpired: return "changeTokenExpired";
    case ErrorCode::batchRequestFailed: return "batchRequestFailed";
    case ErrorCode::zoneBusy: return "zoneBusy";
    case ErrorCode::badDatabase: return "badDatabase";
    case ErrorCode::quotaExceeded: return "quotaExceeded";
    case ErrorCode::zoneNotFound: return "zoneNotFound";
    case ErrorCode::limitExceeded: return "limitExceeded";
    case ErrorCode::userDeletedZone: return "userDeletedZone";
    case ErrorCode::tooManyParticipants: return "tooManyParticipants";
    case ErrorCode::alreadyShared: return "alreadyShared";
    case ErrorCode::referenceViolation: return "referenceViolation";
    case ErrorCode::managedAccountRestricted: return "managedAccountRestricted";
    case ErrorCode::participantMayNeedVerification: return "participantMayNeedVerification";
    case ErrorCode::serverResponseLost: return "serverResponseLost";
    case ErrorCode::assetNotAvailable: return "assetNotAvailable";
    case ErrorCode::accountTemporarilyUnavailable: return "accountTemporarilyUnavailable";
    }
    return nullptr;
}

std::string defaultDescription(ErrorCode code) {
    // For example, serverRecordChanged with no description gives "CloudKit error 14
    // (serverRecordChanged)". An unnamed code 99 gives "CloudKit error 99 (code 99)".
    return "CloudKit error " + std::to_string(static_cast<int>(code)) + " (" + toString(code) + ")";
}

} // namespace

std::string toString(ErrorCode code) {
    if (const char* name = codeName(code)) return name;
    return "code " + std::to_string(static_cast<int>(code));
}

CloudKitError::CloudKitError(ErrorCode code, std::string description)
    : brinkvault::Error(description.empty() ? defaultDescription(code) : std::move(description)), code_(code) {}

CloudKitError& CloudKitError::setUserInfo(const std::string& key, UserInfoValue value) {
    // Setting an existing key overwrites it. Every setter returns *this so that calls can chain.
    userInfo_[key] = std::move(value);
    return *this;
}

std::optional<double> CloudKitError::retryAfterSeconds() const {
    const auto entry = userInfo_.find(retryAfterKey);
    if (entry == userInfo_.end()) return std::nullopt;
    // An integer hint of 30 comes back as 30.0. A text hint gives no value, just like an absent
    // one.
    if (const auto* number = std::get_if<double>(&entry->second)) return *number;
    if (const auto* integer = std::get_if<std::int64_t>(&entry->second)) return static_cast<double>(*integer);
    return std::nullopt;
}

CloudKitError& CloudKitError::setServerRecord(Record record) {
    // Setting again replaces the pointer, so copies of the error made earlier keep the old record.
    serverRecord_ = std::make_shared<const Record>(std::move(record));
    return *this;
}

CloudKitError& CloudKitError::setClientRecord(Record record) {
    clientRecord_ = std::make_shared<const Record>(std::move(record));
    return *this;
}

namespace {

// The per-item errors of a partial failure, kept by record or by zone.
template <class Errors>
const Errors& listOrNone(const std::shared_ptr<const Errors>& errors) {
    // A function-local empty list lets the readers return a reference even when nothing was
    // attached; there is one such list per list type.
    static const Errors none;
    return errors ? *errors : none;
}

template <class Errors, class ItemID>
const CloudKitError* errorOf(const Errors& errors, const ItemID& itemID) {
    // A linear scan in reported order; if an ID appears twice, the first entry wins.
    for (const auto& [id, error] : errors) {
        if (id == itemID) return &error;
    }
    return nullptr;
}

} // namespace

const CloudKitError::PartialErrors& CloudKitError::partialErrorsByItemID() const { return listOrNone(partialErrors_); }

CloudKitError& CloudKitError::setPartialErrors(PartialErrors errors) {
    // Replaces the whole list; nothing is merged with an earlier call's errors.
    partialErrors_ = std::make_shared<const PartialErrors>(std::move(errors));
    return *this;
}

const CloudKitError* CloudKitError::partialError(const RecordID& recordID) const {
    // The pointer points into the shared list, so it stays valid as long as some error still holds
    // that list.
    return errorOf(partialErrorsByItemID(), recordID);
}

const CloudKitError::ZonePartialErrors& CloudKitError::partialErrorsByZoneID() const {
    return listOrNone(zonePartialErrors_);
}

CloudKitError& CloudKitError::setZonePartialErrors(ZonePartialErrors errors) {
    zonePartialErrors_ = std::make_shared<const ZonePartialErrors>(std::move(errors));
    return *this;
}

// The same lookup for zones. It gives null when the zone did not fail or no zone list was set.
const CloudKitError* CloudKitError::zonePartialError(const ZoneID& zoneID) const {
    return errorOf(partialErrorsByZoneID(), zoneID);
}

} // namespace brinkvault::platform::cloudkit
