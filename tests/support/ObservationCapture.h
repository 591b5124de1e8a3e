#pragma once
// Sends this process's sync observations to a writer of the test's own and reads the
// lines back, for tests that assert on what was recorded. One per test; restores the
// shared writer when it goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncObservationJSONLWriter.h"
#include "platform/JSON.h"

namespace brinkvault::testsupport {

// One line of the observation log: its text and its JSON.
struct ObservationLogLine {
    std::string text;
    platform::JSONValue json;
};

// Flushes `writer` and reads back the non-empty lines of this home's observation log, in
// order; none when nothing was written yet.
std::vector<ObservationLogLine> readObservationLog(QuotaSyncObservationJSONLWriter& writer);

struct CapturedObservation {
    std::string component;
    std::string action;
    std::string caller;
    std::optional<std::int64_t> bytes;
    platform::JSONValue details;
    std::string line;

    // The detail's text, or "<absent>".
    std::string detail(const std::string& key) const;
};

class ObservationCapture {
public:
    ObservationCapture();
    ~ObservationCapture();
    ObservationCapture(const ObservationCapture&) = delete;
    ObservationCapture& operator=(const ObservationCapture&) = delete;

    // Every line recorded so far, in order.
    std::vector<CapturedObservation> observations();
    // The actions of the lines of one component, in order.
    std::vector<std::string> actions(const std::string& component);

private:
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer_;
};

} // namespace brinkvault::testsupport
