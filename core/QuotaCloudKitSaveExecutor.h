#pragma once
// The one way the system saves records to CloudKit: a single atomic modify
// operation that overwrites every key of the server's records, under the
// executor's request and resource timeouts and optional quality of service.
// The executor never retries; callers consult QuotaCloudKitRetryPolicy.
// A plain value holding no state between saves; several saves may run at once.

#include <functional>
#include <optional>
#include <vector>

#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/Operations.h"
#include "platform/cloudkit/Record.h"

namespace brinkvault {

struct QuotaCloudKitSaveExecutor {
    // Seconds: `request` bounds each network request, `resource` the whole operation.
    struct Timeouts {
        double request = 0;
        double resource = 0;

        // The platform's name for the first preset, `default`, is a C++ keyword.
        // Pairing and the notify services: request 20 s, resource 30 s.
        static constexpr Timeouts defaultTimeouts() { return Timeouts{20.0, 30.0}; }
        // Agent-approval decisions: request 8 s, resource 10 s.
        static constexpr Timeouts approval() { return Timeouts{8.0, 10.0}; }

        bool operator==(const Timeouts&) const = default;
    };

    Timeouts timeouts;
    std::optional<platform::cloudkit::QualityOfService> qualityOfService;

    // Saves the records and blocks until CloudKit has answered. Throws the
    // operation's CloudKitError when it failed as a whole, else the first
    // per-record error; an empty list returns at once without contacting CloudKit.
    void save(const std::vector<platform::cloudkit::Record>& records, const platform::cloudkit::Database& database) const;
    void save(const platform::cloudkit::Record& record, const platform::cloudkit::Database& database) const;

    // The same save without waiting: `completion` runs exactly once, on a CloudKit
    // thread (for an empty list too), with no value on success or the error that
    // save() would throw.
    void save(const std::vector<platform::cloudkit::Record>& records, const platform::cloudkit::Database& database,
              std::function<void(const platform::cloudkit::Outcome&)> completion) const;
};

} // namespace brinkvault
