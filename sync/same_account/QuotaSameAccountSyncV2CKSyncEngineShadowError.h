#pragma once
// What the sync-engine shadow records when the engine reports failed sends: how many
// record (or zone) saves and deletes failed. A plain value with equality; it has no
// message of its own, so its text is the case name and the two counts,
// "recordZoneSendFailed(2, 0)".

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineShadowError : public Error {
public:
    enum class Kind { recordZoneSendFailed, databaseSendFailed };

    static QuotaSameAccountSyncV2CKSyncEngineShadowError recordZoneSendFailed(std::int64_t failedSaves,
                                                                              std::int64_t failedDeletes);
    static QuotaSameAccountSyncV2CKSyncEngineShadowError databaseSendFailed(std::int64_t failedZoneSaves,
                                                                            std::int64_t failedZoneDeletes);

    Kind kind() const { return kind_; }
    // Failed saves (of records or zones), then failed deletes.
    std::int64_t first() const { return first_; }
    std::int64_t second() const { return second_; }

    // "recordZoneSendFailed(1, 2)": the text stamps and observations carry.
    std::string textualDescription() const override;

    bool operator==(const QuotaSameAccountSyncV2CKSyncEngineShadowError& other) const {
        return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_;
    }

private:
    QuotaSameAccountSyncV2CKSyncEngineShadowError(Kind kind, std::int64_t first, std::int64_t second);

    Kind kind_;
    std::int64_t first_;
    std::int64_t second_;
};

} // namespace brinkvault
