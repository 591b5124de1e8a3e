#pragma once
// What the sync-engine shadow records when CloudKit reports failed sends: the case and
// its two counts. Its only text is the generic rendering, "recordZoneSendFailed(0, 1)".

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineShadowError : public Error {
public:
    enum class Case { recordZoneSendFailed, databaseSendFailed };

    // Counts of failed record saves and failed record deletes.
    static QuotaSameAccountSyncV2CKSyncEngineShadowError recordZoneSendFailed(std::int64_t failedSaves,
                                                                              std::int64_t failedDeletes) {
        return {Case::recordZoneSendFailed, failedSaves, failedDeletes};
    }
    // Counts of failed zone saves and failed zone deletes.
    static QuotaSameAccountSyncV2CKSyncEngineShadowError databaseSendFailed(std::int64_t failedSaves,
                                                                            std::int64_t failedDeletes) {
        return {Case::databaseSendFailed, failedSaves, failedDeletes};
    }

    Case errorCase() const { return case_; }
    std::int64_t firstCount() const { return first_; }
    std::int64_t secondCount() const { return second_; }

    bool operator==(const QuotaSameAccountSyncV2CKSyncEngineShadowError& other) const {
        return case_ == other.case_ && first_ == other.first_ && second_ == other.second_;
    }

private:
    QuotaSameAccountSyncV2CKSyncEngineShadowError(Case errorCase, std::int64_t first, std::int64_t second)
        : Error(render(errorCase, first, second)), case_(errorCase), first_(first), second_(second) {}

    static std::string render(Case errorCase, std::int64_t first, std::int64_t second) {
        return std::string(errorCase == Case::recordZoneSendFailed ? "recordZoneSendFailed" : "databaseSendFailed") +
               "(" + std::to_string(first) + ", " + std::to_string(second) + ")";
    }

    Case case_;
    std::int64_t first_;
    std::int64_t second_;
};

} // namespace brinkvault
