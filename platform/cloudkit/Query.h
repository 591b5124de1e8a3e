#pragma once
// A query over the records of one type: a predicate, sort descriptors, and the
// cursor the server hands back when more results remain.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloudkit/Predicate.h"

namespace brinkvault::platform::cloudkit {

struct SortDescriptor {
    std::string key;
    bool ascending = true;

    bool operator==(const SortDescriptor&) const = default;
};

struct Query {
    std::string recordType;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;

    Query(std::string type, Predicate filter, std::vector<SortDescriptor> sorting = {})
        : recordType(std::move(type)), predicate(std::move(filter)), sortDescriptors(std::move(sorting)) {}
};

// Where a query stopped: opaque to callers, handed back to continue after the last
// record returned. A cursor continues after that record even when records were
// added or removed in between, so no record is returned twice.
class QueryCursor {
public:
    struct State;
    explicit QueryCursor(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    const State& state() const { return *state_; }

private:
    std::shared_ptr<const State> state_;
};

} // namespace brinkvault::platform::cloudkit
