#pragma once
// A fresh device and cloud home with a manual clock, recorded retry waits (that move the
// clock), a clean fault injector and this test's own observation log, for the notify
// services that go over CloudKit. Devices and accounts are service environments on the
// shared cloud home.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "notify/QuotaNotifyCloudEventPublishGate.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/FaultInjector.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"
#include "NotifyTestSupport.h"

namespace brinkvault::testsupport {

namespace ck = platform::cloudkit;

struct CloudObservation {
    std::string action;
    std::string caller;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> units;
    std::optional<std::int64_t> latency;
    platform::JSONValue details;

    std::string detail(const std::string& key) const {
        return details.contains(key) ? details.at(key).get<std::string>() : std::string("<absent>");
    }
};

class NotifyCloudTest : public ::testing::Test {
protected:
    NotifyCloudTest() {
        SyncObservationTesting::resetWriteProbe();
        SyncObservationTesting::setWriter(writer_.get());
        resetQuotaNotifyCloudEventProcessState();
        configuration_.cloudKitContainerID = "iCloud.org.brinkvault.tests";
    }
    ~NotifyCloudTest() override {
        resetQuotaNotifyCloudEventProcessState();
        SyncObservationTesting::setWriter(nullptr);
        SyncObservationTesting::resetWriteProbe();
    }

    // One device of an account; none signs out.
    ck::ServiceEnvironment device(std::optional<std::string> account, const std::string& deviceName = "device") const {
        return ck::ServiceEnvironment{home_.cloudPath(), std::move(account), home_.path() / deviceName};
    }

    // The observations of one component written so far, in order.
    std::vector<CloudObservation> observations(const std::string& component) {
        std::vector<CloudObservation> result;
        for (const auto& [text, line] : testsupport::readObservationLog(*writer_)) {
            if (line.at("component").get<std::string>() == component) {
                CloudObservation observation{line.at("action").get<std::string>(), line.at("caller").get<std::string>(),
                                             std::nullopt, std::nullopt, std::nullopt, line.at("details")};
                if (line.contains("bytes")) observation.bytes = line.at("bytes").get<std::int64_t>();
                if (line.contains("units")) observation.units = line.at("units").get<std::int64_t>();
                if (line.contains("latency_ms")) observation.latency = line.at("latency_ms").get<std::int64_t>();
                result.push_back(std::move(observation));
            }
        }
        return result;
    }

    // The whole log as text, to show that a secret never reaches it.
    std::string logText() {
        writer_->queue().sync([this] { writer_->flush(); });
        const auto path = QuotaSyncObservationJSONLWriter::defaultFileURL();
        return platform::FileSystem::fileExists(path) ? platform::stringFromData(platform::FileSystem::readFile(path)) : "";
    }

    std::vector<std::string> actions(const std::string& component) {
        std::vector<std::string> result;
        for (const auto& observation : observations(component)) result.push_back(observation.action);
        return result;
    }

    TemporaryHome home_;
    ck::ScopedFaultInjection faults_;
    platform::ScopedManualClock clock_{notifyInstant("2026-03-01T12:00:00Z")};
    platform::ScopedRecordingSleeper sleeper_{&clock_.clock()};
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer_ = std::make_unique<QuotaSyncObservationJSONLWriter>();
    QuotaSyncConfiguration configuration_;
};

} // namespace brinkvault::testsupport
