#pragma once
// Shared set-up of the preferences tests: a fresh device home, a clock that only moves
// when told, the observation log captured by a writer of the test's own, and helpers to
// read documents and observations back.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/UserDefaults.h"
#include "preferences/QuotaPreferencesStore.h"
#include "preferences/QuotaUserPreferences.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"

namespace brinkvault::preferencestest {

// One line of the observation log.
struct Observation {
    std::string component;
    std::string action;
    std::string caller;
    std::optional<std::int64_t> bytes;
    platform::JSONValue details; // includes the recorder's own "observed_at"

    std::string detail(const std::string& key) const {
        return details.contains(key) ? details.at(key).get<std::string>() : std::string("<absent>");
    }
};

// 2025-03-04T05:06:07Z: a real date for documents and for "now".
inline const platform::Date fixedNow = platform::Date::fromTimeIntervalSince1970(1741064767);

class PreferencesTest : public ::testing::Test {
protected:
    static constexpr const char* appGroup = "group.test.preferences";

    PreferencesTest() {
        SyncObservationTesting::resetWriteProbe();
        SyncObservationTesting::setWriter(writer.get());
    }
    ~PreferencesTest() override {
        SyncObservationTesting::setWriter(nullptr);
        SyncObservationTesting::resetWriteProbe();
        platform::UserDefaults::resetTestingHooks();
    }

    static QuotaSyncConfiguration configuration() {
        QuotaSyncConfiguration result;
        result.appGroupID = appGroup;
        return result;
    }

    std::shared_ptr<platform::UserDefaults> suite() const { return platform::UserDefaults::suite(appGroup); }
    std::filesystem::path fileURL() const { return store.preferencesURL(); }

    void writeFile(const std::string& text) const {
        platform::FileSystem::writeAtomically(fileURL(), platform::dataFromString(text));
    }
    std::string fileText() const { return platform::stringFromData(platform::FileSystem::readFile(fileURL())); }

    // The document with only the given change; updatedAt set so migration keeps it.
    static QuotaUserPreferences changedDocument(platform::Date updatedAt = fixedNow) {
        QuotaUserPreferences document = QuotaUserPreferences::empty();
        document.updatedAt = updatedAt;
        return document;
    }

    std::string encoded(const QuotaUserPreferences& document) const {
        return store.encoder().encodeToString(document);
    }
    QuotaUserPreferences decoded(const std::string& json) const {
        return store.decoder().decode<QuotaUserPreferences>(std::string_view(json));
    }

    // Every observation recorded so far, in order.
    std::vector<Observation> observations() {
        std::vector<Observation> result;
        for (const auto& [text, line] : testsupport::readObservationLog(*writer)) {
            Observation observation{line.at("component").get<std::string>(), line.at("action").get<std::string>(),
                                    line.at("caller").get<std::string>(), std::nullopt, line.at("details")};
            if (line.contains("bytes")) observation.bytes = line.at("bytes").get<std::int64_t>();
            result.push_back(std::move(observation));
        }
        return result;
    }

    std::vector<std::string> actions() {
        std::vector<std::string> result;
        for (const auto& observation : observations()) result.push_back(observation.action);
        return result;
    }

    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock{fixedNow};
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer = std::make_unique<QuotaSyncObservationJSONLWriter>();
    QuotaPreferencesStore store{configuration()};
};

} // namespace brinkvault::preferencestest
