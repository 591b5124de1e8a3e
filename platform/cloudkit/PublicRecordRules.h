#pragma once
// What the public database lets an account do with the records of one type, as the
// server's schema would: who may save and create them, and which fields a query may
// read (the indexes of the type). By default only a record's creator may change or
// delete it, and a type has no queryable field. Internal to platform/cloudkit; pure
// and thread-safe.

#include <optional>
#include <span>
#include <string_view>

#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Query.h"

namespace brinkvault::platform::cloudkit {

// What an index on one field allows a query to do with it. The platform's sortable
// index also allows range comparisons; here sorting and comparing are separate, so a
// type can be sorted by a field that a query cannot use to list its records.
struct FieldIndexUse {
    // `field == value`.
    static constexpr unsigned equality = 1;
    // `!=`, `<`, `<=`, `>`, `>=`.
    static constexpr unsigned ordering = 2;
    // A sort descriptor.
    static constexpr unsigned sorting = 4;
};

struct QueryableField {
    std::string_view name;
    unsigned uses = 0;  // FieldIndexUse bits
};

struct PublicRecordRule {
    // Any signed-in account may create and save records of the type, not only the
    // creator (the creator stays the one who first saved it). Deletes stay the
    // creator's either way.
    bool openToSavesByAnyAccount = false;
    // Only the developer identity may create records of the type; others get
    // permissionFailure. Reads stay open to everyone.
    bool creatableOnlyByDeveloper = false;
    // The fields a query or query subscription may read, and how. A query that reads
    // any other field, or uses a field in another way, fails with invalidArguments, as
    // the server fails it ("Field '…' is not marked queryable"). A predicate that
    // reads no field at all (TRUEPREDICATE) lists the type by record name, which
    // needs "recordName" declared. Empty: the type cannot be queried at all, and its
    // records are found by exact name only.
    std::span<const QueryableField> queryableFields = {};
};

// The account that stands for the app's developer (the dashboard of the real service).
// No device can be signed into it: the name is reserved (DeviceHome::isReservedAccountName),
// and only the test-only ServiceEnvironment::developerForTesting() acts as the developer.
inline constexpr std::string_view developerAccountName = "__developer__";

// The rule of a record type: its row of the table, else the default.
const PublicRecordRule& publicRecordRule(std::string_view recordType);

// Why the public database refuses a query (or query subscription) of `recordType` with
// this predicate and these sorts under the type's declared fields; none when it may
// run. The error is invalidArguments and names only fields, never a value.
std::optional<CloudKitError> publicQueryRefusal(std::string_view recordType, const Predicate& predicate,
                                                std::span<const SortDescriptor> sortDescriptors);

} // namespace brinkvault::platform::cloudkit
