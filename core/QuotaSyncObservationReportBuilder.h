#pragma once
// Reads the sync observation counters back from the app group's user defaults and builds
// a QuotaSyncObservationReport. Writes nothing and never runs the recorder's write probe.
// A plain value; build() reads the suite afresh every time.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncObservationRecord.h"
#include "core/QuotaSyncObservationReport.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

struct QuotaSyncObservationReportBuilder {
    QuotaSyncConfiguration configuration;
    // When set, read instead of the suite named by configuration.appGroupID; only an injected
    // suite is scanned for counter keys when the index is missing.
    std::shared_ptr<platform::UserDefaults> defaults;

    QuotaSyncObservationReport build() const;

    // The records of the base keys, in the index's order (or sorted, when scanned).
    std::vector<QuotaSyncObservationRecord> loadRecords() const;

    // The record of "quota.sync.observation.<component>.<action>", split at the last dot;
    // none for a base key without a dot after the prefix.
    static std::optional<QuotaSyncObservationRecord> record(const std::string& baseKey,
                                                            const platform::UserDefaults& defaults);
};

} // namespace brinkvault
