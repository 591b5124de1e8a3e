#pragma once
// Shared by the push tests: the push side's own observations, the best-effort write
// failures among them, and the sizes of the save requests the CloudKit stand-in saw.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloudkit/FaultInjector.h"
#include "SameAccountSyncTestSupport.h"

namespace brinkvault::testsupport {

// The observations of the push and tombstone paths; the zone service's own are left out.
inline std::vector<SameAccountObservation> pushSideObservations(std::vector<SameAccountObservation> all) {
    std::vector<SameAccountObservation> result;
    for (auto& observation : all) {
        if (observation.action.starts_with("push") || observation.action.starts_with("source_tombstone") ||
            observation.action == "best_effort_store_write_failed") {
            result.push_back(std::move(observation));
        }
    }
    return result;
}

// Store and caller context of each best-effort write failure from `first` on, in order;
// each must name its error.
inline std::vector<std::pair<std::string, std::string>>
bestEffortFailures(const std::vector<SameAccountObservation>& observations, std::size_t first) {
    std::vector<std::pair<std::string, std::string>> failures;
    for (std::size_t index = first; index < observations.size(); ++index) {
        const SameAccountObservation& observation = observations[index];
        if (observation.action != "best_effort_store_write_failed") continue;
        failures.emplace_back(observation.details.at("store"), observation.details.at("caller_context"));
        EXPECT_FALSE(observation.details.at("error").empty()) << observation.details.at("caller_context");
    }
    return failures;
}

// The number of records of each save request, in order.
inline std::vector<std::size_t> saveRequestSizes() {
    std::vector<std::size_t> sizes;
    for (const auto& operation : platform::cloudkit::FaultInjector::shared().operationLog()) {
        if (operation.kind == platform::cloudkit::OperationKind::modifyRecords) {
            sizes.push_back(operation.recordIDs.size());
        }
    }
    return sizes;
}

} // namespace brinkvault::testsupport
