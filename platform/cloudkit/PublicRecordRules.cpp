#include "platform/cloudkit/PublicRecordRules.h"

#include <array>
#include <utility>

namespace brinkvault::platform::cloudkit {
namespace public_record_rules {
namespace {

constexpr PublicRecordRule defaultPublicRecordRule{};

// One row per record type that departs from the default.
constexpr std::array<std::pair<std::string_view, PublicRecordRule>, 4> publicRecordRuleTable{{
    // The paired device of another account consumes mailbox records by saving them.
    {"QuotaBridgeNotifyMailbox", PublicRecordRule{.openToSavesByAnyAccount = true}},
    // Pairing records are named by their token: listing them would hand out every token.
    {"QuotaBridgeSnapshot", PublicRecordRule{.refusesQueries = true}},
    {"QuotaBridgeHotSnapshot", PublicRecordRule{.refusesQueries = true}},
    // The app-version policy comes from the developer alone.
    {"QuotaAppVersionPolicy", PublicRecordRule{.creatableOnlyByDeveloper = true}},
}};

} // namespace
} // namespace public_record_rules

const PublicRecordRule& publicRecordRule(std::string_view recordType) {
    for (const auto& [type, rule] : public_record_rules::publicRecordRuleTable) {
        if (type == recordType) return rule;
    }
    return public_record_rules::defaultPublicRecordRule;
}

} // namespace brinkvault::platform::cloudkit
