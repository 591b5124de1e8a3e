#pragma once
// How the stand-in server keeps values in its files: a compact, versioned binary
// form of record fields, predicates and subscriptions. Internal to platform/cloudkit.
// Decoding checks every length and tag, so a damaged row gives an error, never a
// crash or a read past the end.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Data.h"
#include "platform/cloudkit/FieldValue.h"
#include "platform/cloudkit/Predicate.h"
#include "platform/cloudkit/Subscription.h"

namespace brinkvault::platform::cloudkit::storage {

using Fields = std::vector<std::pair<std::string, FieldValue>>;

Data encodeFields(const Fields& fields);
// No value for bytes that are not a field list this codec wrote.
std::optional<Fields> decodeFields(const Data& data);
// Only the fields whose keys are listed, skipping the others without copying them:
// what a query needs to test and sort a record it may not return.
std::optional<Fields> decodeSelectedFields(const Data& data, const std::set<std::string>& keys);

Data encodeSubscription(const Subscription& subscription);
std::optional<Subscription> decodeSubscription(const Data& data);

} // namespace brinkvault::platform::cloudkit::storage
