/*
 * Lets a test capture what sync observation records. While an ObservationCapture lives, its own
 * JSONL writer is installed in SyncObservationTesting, with the write probe reset on both install
 * and removal. readObservationLog pushes a flush through the writer's queue, then splits the log
 * file into non-empty lines and parses each one as JSON. observations() and actions() reread the
 * whole file on every call, so each result is everything written so far.
 */
#include "support/ObservationCapture.h"

#include "core/SyncObservationRecorder.h"
#include "platform/FileSystem.h"

namespace brinkvault::testsupport {

std::string CapturedObservation::detail(const std::string& key) const {
    // A detail that is missing, or present but not a string (a number, for example), reads the
    // same way: as "<absent>".
    if (!details.contains(key) || !details.at(key).is_string()) return "<absent>";
    return details.at(key).get<std::string>();
}

ObservationCapture::ObservationCapture() : writer_(std::make_unique<QuotaSyncObservationJSONLWriter>()) {
    // The probe is reset before the writer is installed, and in the destructor the writer is
    // removed before the reset, so no write lands between the two steps.
    SyncObservationTesting::resetWriteProbe();
    SyncObservationTesting::setWriter(writer_.get());
}

ObservationCapture::~ObservationCapture() {
    SyncObservationTesting::setWriter(nullptr);
    SyncObservationTesting::resetWriteProbe();
}

std::vector<ObservationLogLine> readObservationLog(QuotaSyncObservationJSONLWriter& writer) {
    // The flush runs through the writer's own queue before the file is read, so earlier queued
    // lines are included.
    writer.queue().sync([&writer] { writer.flush(); });
    std::vector<ObservationLogLine> result;
    const auto path = QuotaSyncObservationJSONLWriter::defaultFileURL();
    if (!platform::FileSystem::fileExists(path)) return result;
    const std::string text = platform::stringFromData(platform::FileSystem::readFile(path));
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no newline follows, the length is npos and the substring runs to the end. For
        // "a\n\nb\n", this yields "a", an empty line that is skipped, and "b"; the loop then stops
        // because start equals the size.
        std::string line(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
        if (!line.empty()) {
            platform::JSONValue json = platform::JSONDecoder::parse(line);
            result.push_back({std::move(line), std::move(json)});
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

std::vector<CapturedObservation> ObservationCapture::observations() {
    std::vector<CapturedObservation> result;
    for (auto& [line, json] : readObservationLog(*writer_)) {
        // Here caller defaults to an empty string when absent, while component, action and details
        // are read with at.
        CapturedObservation observation{json.at("component").get<std::string>(), json.at("action").get<std::string>(),
                                        json.value("caller", std::string()),     std::nullopt,
                                        json.at("details"),                      line};
        // The bytes field is set only for an integer value; a missing or non-integer value leaves
        // it unset.
        if (json.contains("bytes") && json.at("bytes").is_number_integer()) {
            observation.bytes = json.at("bytes").get<std::int64_t>();
        }
        result.push_back(std::move(observation));
    }
    return result;
}

std::vector<std::string> ObservationCapture::actions(const std::string& component) {
    std::vector<std::string> result;
    for (const auto& observation : observations()) {
        if (observation.component == component) result.push_back(observation.action);
    }
    return result;
}

} // namespace brinkvault::testsupport
