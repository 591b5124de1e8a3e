#pragma once
// What the public database lets an account do with the records of one type. By
// default only a record's creator may change or delete it; a type listed in the
// table may relax that. Internal to platform/cloudkit; pure and thread-safe.

#include <string_view>

namespace brinkvault::platform::cloudkit {

struct PublicRecordRule {
    // Any signed-in account may create and save records of the type, not only the
    // creator (the creator stays the one who first saved it). Deletes stay the
    // creator's either way.
    bool openToSavesByAnyAccount = false;
    // Queries of the type are refused (invalidArguments): its records are found by
    // exact name only, so a name that is a secret cannot be listed.
    bool refusesQueries = false;
    // Only the developer identity may create records of the type; others get
    // permissionFailure. Reads stay open to everyone.
    bool creatableOnlyByDeveloper = false;
};

// The account that stands for the app's developer (the dashboard of the real service);
// not a name any device is signed into.
inline constexpr std::string_view developerAccountName = "__developer__";

// The rule of a record type: its row of the table, else the default.
const PublicRecordRule& publicRecordRule(std::string_view recordType);

} // namespace brinkvault::platform::cloudkit
