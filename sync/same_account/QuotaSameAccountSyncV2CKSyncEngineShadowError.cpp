/*
 * Builds the shadow error from a kind and two counts. The base Error receives a generic
 * platform-style message that carries only the kind's number, while textualDescription gives the
 * case name and both counts. For example, databaseSendFailed with 1 and 3 has a base message
 * ending "error 1.)" and the text "databaseSendFailed(1, 3)".
 */
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowError.h"

namespace brinkvault {

namespace cksyncengine_shadow_error {
namespace {

// Maps each of the two kinds to its declared case name, the prefix of the textual form.
const char* caseName(QuotaSameAccountSyncV2CKSyncEngineShadowError::Kind kind) {
    switch (kind) {
    case QuotaSameAccountSyncV2CKSyncEngineShadowError::Kind::recordZoneSendFailed: return "recordZoneSendFailed";
    case QuotaSameAccountSyncV2CKSyncEngineShadowError::Kind::databaseSendFailed: return "databaseSendFailed";
    }
    return "";
}

// The error has no message of its own: users see the platform's generic wording.
std::string genericDescription(QuotaSameAccountSyncV2CKSyncEngineShadowError::Kind kind) {
    // The number is the enum's underlying value in declaration order: 0 for recordZoneSendFailed
    // and 1 for databaseSendFailed.
    return "The operation couldn\u2019t be completed. (QuotaSameAccountSyncV2CKSyncEngineShadowError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

} // namespace
} // namespace cksyncengine_shadow_error

// Private, so only the two factories build errors, and first is always failed saves and second
// failed deletes.
QuotaSameAccountSyncV2CKSyncEngineShadowError::QuotaSameAccountSyncV2CKSyncEngineShadowError(Kind kind,
                                                                                             std::int64_t first,
                                                                                             std::int64_t second)
    : Error(cksyncengine_shadow_error::genericDescription(kind)), kind_(kind), first_(first), second_(second) {}

QuotaSameAccountSyncV2CKSyncEngineShadowError
QuotaSameAccountSyncV2CKSyncEngineShadowError::recordZoneSendFailed(std::int64_t failedSaves,
                                                                    std::int64_t failedDeletes) {
    return {Kind::recordZoneSendFailed, failedSaves, failedDeletes};
}

QuotaSameAccountSyncV2CKSyncEngineShadowError
QuotaSameAccountSyncV2CKSyncEngineShadowError::databaseSendFailed(std::int64_t failedZoneSaves,
                                                                  std::int64_t failedZoneDeletes) {
    return {Kind::databaseSendFailed, failedZoneSaves, failedZoneDeletes};
}

std::string QuotaSameAccountSyncV2CKSyncEngineShadowError::textualDescription() const {
    // For example, databaseSendFailed(0, 5) yields "databaseSendFailed(0, 5)".
    return std::string(cksyncengine_shadow_error::caseName(kind_)) + "(" + std::to_string(first_) + ", " +
           std::to_string(second_) + ")";
}

} // namespace brinkvault
