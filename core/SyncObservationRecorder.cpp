#include "core/SyncObservationRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SaturatingArithmetic.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/ProcessInfo.h"
#include "platform/PropertyListValue.h"
#include "platform/UnicodeScalar.h"

namespace brinkvault {

using platform::PropertyListDictionary;
using platform::PropertyListValue;

namespace {

const std::string indexKey(syncObservationIndexKey);
// Two dots: an empty component and action can never collide with it, and the report's key
// scan never takes it for a pair (it does not end in ".count").
const std::string writeProbeKey = "quota.sync.observation..__write_probe";

enum class ObservationProbeResult { untested, passed, failed };

// Process-wide and never destroyed: recording may go on while static objects are torn down.
std::mutex& observationProbeLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}
ObservationProbeResult observationProbeResult = ObservationProbeResult::untested; // under observationProbeLock

std::atomic<QuotaSyncObservationJSONLWriter*> writerForTesting{nullptr};

// Keys and texts reach a JSON line and a property list, both of which need valid UTF-8;
// malformed bytes become U+FFFD, as the platform's text decoding does.
std::string validText(std::string_view text) {
    if (platform::isValidUTF8(text)) return std::string(text);
    return platform::stringFromUnicodeScalars(platform::unicodeScalars(text));
}

SyncObservationDetails validDetails(const SyncObservationDetails& details) {
    SyncObservationDetails valid;
    for (const auto& [key, value] : details) valid.emplace(validText(key), validText(value));
    return valid;
}

// 1. The caller's own entries win over the ones added here.
SyncObservationDetails augmentedDetails(SyncObservationDetails details, platform::Date observedAt,
                                        std::optional<platform::Date> sentAt,
                                        std::optional<std::int64_t> latencyMilliseconds) {
    details.try_emplace("observed_at", observationTimestampText(observedAt));
    if (sentAt) details.try_emplace("sent_at", observationTimestampText(*sentAt));
    if (latencyMilliseconds) details.try_emplace("latency_ms", std::to_string(*latencyMilliseconds));
    return details;
}

// 2. "key=value" pairs in key order, single spaces, no quoting.
std::string detailLine(const SyncObservationDetails& details) {
    std::string line;
    for (const auto& [key, value] : details) {
        if (!line.empty()) line += ' ';
        line += key;
        line += '=';
        line += value;
    }
    return line;
}

// 3. Compact, every object's keys sorted, "/" escaped, absent members left out.
platform::Data observationLine(const std::string& component, const std::string& action, const std::string& caller,
                               std::optional<std::int64_t> bytes, std::optional<std::int64_t> units,
                               platform::Date observedAt, std::optional<platform::Date> sentAt,
                               std::optional<std::int64_t> latencyMilliseconds, const SyncObservationDetails& details) {
    platform::JSONValue object = platform::JSONValue::object();
    object["ts"] = observationTimestampText(observedAt);
    object["component"] = component;
    object["action"] = action;
    object["caller"] = caller;
    if (bytes) object["bytes"] = *bytes;
    if (units) object["units"] = *units;
    if (sentAt) object["sent_at"] = observationTimestampText(*sentAt);
    if (latencyMilliseconds) object["latency_ms"] = *latencyMilliseconds;
    platform::JSONValue detailObject = platform::JSONValue::object();
    for (const auto& [key, value] : details) detailObject[key] = value;
    object["details"] = std::move(detailObject);

    platform::JSONEncoder encoder;
    encoder.sortedKeys = true;
    return platform::dataFromString(encoder.serialize(object));
}

QuotaSyncObservationJSONLWriter& observationWriter() {
    if (auto* writer = writerForTesting.load()) return *writer;
    return QuotaSyncObservationJSONLWriter::shared();
}

// The integer the suite gives for a stored value: 0 when absent or unreadable as one.
std::int64_t storedInteger(const PropertyListDictionary& contents, const std::string& key) {
    const auto found = contents.find(key);
    if (found == contents.end()) return 0;
    const PropertyListValue& value = found->second;
    if (const auto* integer = value.asInteger()) return *integer;
    if (const auto* real = value.asReal()) {
        if (std::isnan(*real)) return 0;
        if (*real >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (*real <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* flag = value.asBoolean()) return *flag ? 1 : 0;
    if (const auto* text = value.asString()) {
        // A leading decimal integer, as the suite reads text; saturated.
        std::size_t index = 0;
        while (index < text->size() && ((*text)[index] == ' ' || ((*text)[index] >= '\t' && (*text)[index] <= '\r'))) {
            ++index;
        }
        bool negative = false;
        if (index < text->size() && ((*text)[index] == '+' || (*text)[index] == '-')) negative = (*text)[index++] == '-';
        std::int64_t result = 0;
        for (; index < text->size() && (*text)[index] >= '0' && (*text)[index] <= '9'; ++index) {
            const int digit = (*text)[index] - '0';
            if (negative) {
                if (result < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
                    return std::numeric_limits<std::int64_t>::min();
                }
                result = result * 10 - digit;
            } else {
                if (result > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                    return std::numeric_limits<std::int64_t>::max();
                }
                result = result * 10 + digit;
            }
        }
        return result;
    }
    return 0;
}

void addToCounter(PropertyListDictionary& contents, const std::string& key, std::int64_t amount) {
    contents.insert_or_assign(key, PropertyListValue(saturatingAdd(storedInteger(contents, key), amount)));
}

// 7. Every row of the pair's counters, applied to the suite's current contents.
void applyCounters(PropertyListDictionary& contents, const std::string& baseKey, const std::string& caller,
                   std::optional<std::int64_t> bytes, std::optional<std::int64_t> units, platform::Date observedAt,
                   std::optional<platform::Date> sentAt, std::optional<std::int64_t> latencyMilliseconds,
                   const std::string& line) {
    std::vector<std::string> index;
    if (const auto found = contents.find(indexKey); found != contents.end()) {
        if (const auto* stored = found->second.asArray()) {
            for (const auto& element : *stored) {
                const auto* text = element.asString();
                if (text == nullptr) {
                    // The suite reads a list holding anything but text as no list at all.
                    index.clear();
                    break;
                }
                index.push_back(*text);
            }
        }
    }
    if (std::find(index.begin(), index.end(), baseKey) == index.end()) {
        index.push_back(baseKey);
        std::sort(index.begin(), index.end());
        platform::PropertyListArray stored;
        stored.reserve(index.size());
        for (auto& entry : index) stored.emplace_back(std::move(entry));
        contents.insert_or_assign(indexKey, PropertyListValue(std::move(stored)));
    }

    const double observedSeconds = observedAt.timeIntervalSince1970();
    // Set once: the key's presence decides, not its value.
    contents.try_emplace(baseKey + ".first_observed_at", PropertyListValue(observedSeconds));
    contents.insert_or_assign(baseKey + ".last_observed_at", PropertyListValue(observedSeconds));
    addToCounter(contents, baseKey + ".count", 1);
    contents.insert_or_assign(baseKey + ".last_caller", PropertyListValue(caller));
    if (bytes) {
        contents.insert_or_assign(baseKey + ".last_bytes", PropertyListValue(*bytes));
        addToCounter(contents, baseKey + ".bytes_total", *bytes);
    }
    if (units) {
        contents.insert_or_assign(baseKey + ".last_units", PropertyListValue(*units));
        addToCounter(contents, baseKey + ".units_total", *units);
    }
    if (sentAt) contents.insert_or_assign(baseKey + ".last_sent_at", PropertyListValue(sentAt->timeIntervalSince1970()));
    if (latencyMilliseconds) {
        contents.insert_or_assign(baseKey + ".last_latency_ms", PropertyListValue(*latencyMilliseconds));
        addToCounter(contents, baseKey + ".latency_total_ms", *latencyMilliseconds);
        addToCounter(contents, baseKey + ".latency_sample_count", 1);
    }
    if (!line.empty()) contents.insert_or_assign(baseKey + ".last_detail", PropertyListValue(line));
}

} // namespace

std::string observationTimestampText(platform::Date date) { return platform::ISO8601::formatWithMilliseconds(date); }

std::string observationIdentifierDigest(std::string_view secret) { return platform::sha256Hex(secret).substr(0, 12); }

std::shared_ptr<platform::UserDefaults> observationDefaults(const std::string& appGroupID) {
    // 1. A suite that cannot be opened leaves the probe untouched.
    auto suite = platform::UserDefaults::suite(appGroupID);
    if (!suite) return nullptr;

    // 2.–4. A suite that does not keep what is written disables counters until restart. Only
    // that lasting answer is kept: a failed synchronize or read-back (EIO, EMFILE) may pass,
    // so it leaves the outcome untested and the next observation probes again.
    std::lock_guard lock(observationProbeLock());
    switch (observationProbeResult) {
    case ObservationProbeResult::passed: return suite;
    case ObservationProbeResult::failed: return nullptr;
    case ObservationProbeResult::untested: break;
    }
    std::string token;
    try {
        token = platform::ProcessInfo::globallyUniqueString();
    } catch (const std::exception&) {
        return nullptr;
    }
    suite->set(PropertyListValue(token), writeProbeKey);
    if (!suite->synchronize()) return nullptr;
    // The strict read: a suite that could not be read is no answer, never an absent value.
    const auto contents = suite->dictionaryRepresentationIfReadable();
    if (!contents) return nullptr;
    const auto readBack = contents->find(writeProbeKey);
    if (readBack != contents->end() && platform::UserDefaults::stringOf(readBack->second) == token) {
        suite->removeObject(writeProbeKey);
        observationProbeResult = ObservationProbeResult::passed;
        return suite;
    }
    // Written, synchronized and read, yet not kept: the probe key stays for inspection.
    observationProbeResult = ObservationProbeResult::failed;
    return nullptr;
}

void recordSyncObservation(const QuotaSyncConfiguration& configuration, const std::string& component,
                           const std::string& action, const std::string& caller, std::optional<std::int64_t> bytes,
                           std::optional<std::int64_t> units, platform::Date observedAt,
                           std::optional<platform::Date> sentAt, std::optional<std::int64_t> latencyMilliseconds,
                           const SyncObservationDetails& details) {
    try {
        const std::string validComponent = validText(component);
        const std::string validAction = validText(action);
        const std::string validCaller = validText(caller);

        // 1.–2. Details with the event's own times, and their one-line form for the counters.
        const SyncObservationDetails augmented =
            augmentedDetails(validDetails(details), observedAt, sentAt, latencyMilliseconds);
        const std::string line = detailLine(augmented);

        // 3.–4. The line goes to the writer's queue; the caller never waits for the file.
        try {
            observationWriter().submit(observationLine(validComponent, validAction, validCaller, bytes, units,
                                                       observedAt, sentAt, latencyMilliseconds, augmented));
        } catch (const std::exception&) {
            // No line; the counters still move.
        }

        // 5.–6. Counters only where the app group exists and its suite keeps what is written.
        if (!platform::FileSystem::appGroupContainer(configuration.appGroupID)) return;
        const auto defaults = observationDefaults(configuration.appGroupID);
        if (!defaults) return;

        // 7. One read-modify-write for the whole call. Counts that cannot be stored are
        // dropped: kept for a later write, they would replace what other processes counted.
        const std::string baseKey = std::string(syncObservationCounterKeyPrefix) + validComponent + "." + validAction;
        defaults->update([&](PropertyListDictionary& contents) {
            applyCounters(contents, baseKey, validCaller, bytes, units, observedAt, sentAt, latencyMilliseconds, line);
        });
    } catch (const std::exception&) {
        // Diagnostics never fail their caller.
    }
}

namespace SyncObservationTesting {

void setWriter(QuotaSyncObservationJSONLWriter* writer) { writerForTesting.store(writer); }

void resetWriteProbe() {
    std::lock_guard lock(observationProbeLock());
    observationProbeResult = ObservationProbeResult::untested;
}

} // namespace SyncObservationTesting

} // namespace brinkvault
