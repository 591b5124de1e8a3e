#pragma once
// The one diagnostics call of the shared core. Every sync path, store and service that moves
// data, or fails to, records each event here: one JSON line goes to this process's
// observation log (QuotaSyncObservationJSONLWriter) and the running counters of the pair
// (component, action) in the app group's user defaults move on (read back by
// QuotaSyncObservationReportBuilder).
//
// What may be passed: component, action, caller and details end up in a log file and in
// user defaults that outlive the event, in clear. Callers must never pass a pairing token,
// a record or snapshot payload, or text a user typed, in any of them. Where an event needs
// to name such a thing, pass a short prefix of its SHA-256 digest instead
// (observationIdentifierDigest).
//
// Threading: any thread, many at once. The line only crosses to the writer's queue; the
// counters of one call are written in one read-modify-write of the suite before the call
// returns, so concurrent calls for the same pair never lose an increment. Nothing is ever
// reported to the caller: every failure inside is absorbed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

class QuotaSyncObservationJSONLWriter;

using SyncObservationDetails = std::map<std::string, std::string>;

// Defaults keys of the counters: "<prefix><component>.<action>.count" and friends, and the
// index of every counter's base key. The report builder reads what the recorder writes.
inline constexpr std::string_view syncObservationCounterKeyPrefix = "quota.sync.observation.";
inline constexpr std::string_view syncObservationIndexKey = "quota.sync.observation.index";

// Only configuration.appGroupID is read: it names the container and the defaults suite.
// Component, action and caller are used verbatim. "ts" is always observedAt, even when the
// details carry their own "observed_at".
void recordSyncObservation(const QuotaSyncConfiguration& configuration, const std::string& component,
                           const std::string& action, const std::string& caller,
                           std::optional<std::int64_t> bytes = std::nullopt,
                           std::optional<std::int64_t> units = std::nullopt,
                           platform::Date observedAt = platform::Clock::now(),
                           std::optional<platform::Date> sentAt = std::nullopt,
                           std::optional<std::int64_t> latencyMilliseconds = std::nullopt,
                           const SyncObservationDetails& details = {});

// The app group's suite once the process's write probe has passed; nothing when the suite
// cannot be opened or the probe did not pass. The probe writes a value, synchronizes and
// reads it back. Its first lasting answer decides for the whole process, whatever app group
// it was made for: passed, or failed when the suite was synchronized and read yet did not
// hold the value. A synchronize or read-back that failed decides nothing: the next call
// probes again.
std::shared_ptr<platform::UserDefaults> observationDefaults(const std::string& appGroupID);

// "2025-03-04T05:06:07.089Z": UTC, exactly three fractional digits.
std::string observationTimestampText(platform::Date date);

// The first 12 hexadecimal digits of the SHA-256 of `secret`: enough to tell two values
// apart in a log, useless for recovering the value.
std::string observationIdentifierDigest(std::string_view secret);

namespace SyncObservationTesting {

// Lines go to `writer` (not owned) instead of the shared writer; nullptr restores it.
void setWriter(QuotaSyncObservationJSONLWriter* writer);
// Forgets the write probe's outcome, as at process start.
void resetWriteProbe();

} // namespace SyncObservationTesting

} // namespace brinkvault
