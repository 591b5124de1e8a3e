/*
 * Builds the single error kind, whose text names the failure without any token or file content.
 */
#include "persistence/QuotaPairedSourceStoreError.h"

namespace brinkvault {

QuotaPairedSourceStoreError QuotaPairedSourceStoreError::unreadableList() {
    return QuotaPairedSourceStoreError(
        Kind::unreadableList, "The list of paired sources could not be read, so it was not changed.");
}

} // namespace brinkvault
