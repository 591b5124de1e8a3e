#include "platform/cloudkit/PublicRecordRules.h"

#include <array>
#include <string>
#include <utility>

#include "platform/DeviceHome.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault::platform::cloudkit {

// No device can be signed into the names the stand-in acts under itself.
static_assert(DeviceHome::isReservedAccountName(developerAccountName));
static_assert(DeviceHome::isReservedAccountName(currentUserDefaultName));
namespace public_record_rules {
namespace {

constexpr PublicRecordRule defaultPublicRecordRule{};

// The cross-account notify mailbox is queried by one thing only: "pairingToken == %@",
// newest first by createdAt. Nothing else may list its records: their names and pairingToken
// fields are the pairing tokens.
constexpr std::array<QueryableField, 2> mailboxFields{{
    {"pairingToken", FieldIndexUse::equality},
    {"createdAt", FieldIndexUse::sorting},
}};

// One row per record type the app keeps in the public database; any other type has
// the default rule. Pairing records and the kill-switch policy are fetched by name only,
// so they have no queryable field.
constexpr std::array<std::pair<std::string_view, PublicRecordRule>, 4> publicRecordRuleTable{{
    // The paired device of another account consumes mailbox records by saving them.
    {"QuotaBridgeNotifyMailbox", PublicRecordRule{.openToSavesByAnyAccount = true, .queryableFields = mailboxFields}},
    // Pairing records are named by their token: listing them would hand out every token.
    {"QuotaBridgeSnapshot", PublicRecordRule{}},
    {"QuotaBridgeHotSnapshot", PublicRecordRule{}},
    // The app-version policy comes from the developer alone.
    {"QuotaAppVersionPolicy", PublicRecordRule{.creatableOnlyByDeveloper = true}},
}};

bool allows(const PublicRecordRule& rule, std::string_view field, unsigned use) {
    for (const QueryableField& declared : rule.queryableFields) {
        if (declared.name == field && (declared.uses & use) != 0) return true;
    }
    return false;
}

// The server's wording; the field is the query's own, never a value.
CloudKitError notMarked(std::string_view field, const char* index) {
    return CloudKitError(ErrorCode::invalidArguments,
                         "Field '" + std::string(field) + "' is not marked " + index + " for this record type");
}

// The first comparison the rule does not allow; `readsField` tells whether any was seen.
std::optional<CloudKitError> refusedComparison(const PublicRecordRule& rule, const Predicate& predicate, bool& readsField) {
    switch (predicate.kind()) {
    case Predicate::Kind::truePredicate: return std::nullopt;
    case Predicate::Kind::conjunction:
        for (const Predicate& part : predicate.subpredicates()) {
            if (auto refusal = refusedComparison(rule, part, readsField)) return refusal;
        }
        return std::nullopt;
    case Predicate::Kind::comparison: break;
    }
    readsField = true;
    if (predicate.comparisonOperator() == Predicate::Comparison::equal) {
        if (!allows(rule, predicate.key(), FieldIndexUse::equality)) return notMarked(predicate.key(), "queryable");
        return std::nullopt;
    }
    if (!allows(rule, predicate.key(), FieldIndexUse::ordering)) return notMarked(predicate.key(), "sortable");
    return std::nullopt;
}

} // namespace
} // namespace public_record_rules

const PublicRecordRule& publicRecordRule(std::string_view recordType) {
    for (const auto& [type, rule] : public_record_rules::publicRecordRuleTable) {
        if (type == recordType) return rule;
    }
    return public_record_rules::defaultPublicRecordRule;
}

std::optional<CloudKitError> publicQueryRefusal(std::string_view recordType, const Predicate& predicate,
                                                std::span<const SortDescriptor> sortDescriptors) {
    using namespace public_record_rules;
    const PublicRecordRule& rule = publicRecordRule(recordType);
    bool readsField = false;
    if (auto refusal = refusedComparison(rule, predicate, readsField)) return refusal;
    // A predicate that reads no field lists the records by name.
    if (!readsField && !allows(rule, "recordName", FieldIndexUse::equality)) return notMarked("recordName", "queryable");
    for (const SortDescriptor& descriptor : sortDescriptors) {
        if (!allows(rule, descriptor.key, FieldIndexUse::sorting)) return notMarked(descriptor.key, "sortable");
    }
    return std::nullopt;
}

} // namespace brinkvault::platform::cloudkit
