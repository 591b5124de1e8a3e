#pragma once
// Shared by the same-account sync tests: a temporary device home, the observation log of
// this test read back line by line, and instants written as ISO texts.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/FileError.h"
#include "platform/FileManager.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/UserDefaults.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"

namespace brinkvault::testsupport {

inline platform::Date instant(const char* isoText, double fraction = 0) {
    return platform::ISO8601::parse(isoText).value().addingTimeInterval(fraction);
}

// One observation as the recorder wrote it.
// An error whose two texts a test chooses.
class TwoTextError : public Error {
public:
    TwoTextError(std::string described, std::string textual)
        : Error(described), described_(std::move(described)), textual_(std::move(textual)) {}
    std::string description() const override { return described_; }
    std::string textualDescription() const override { return textual_; }

private:
    std::string described_;
    std::string textual_;
};

struct SameAccountObservation {
    std::string component;
    std::string action;
    std::string caller;
    std::map<std::string, std::string> details;
};

// A temporary home whose observations go to this test's own log.
class SameAccountSyncTest : public ::testing::Test {
protected:
    SameAccountSyncTest() {
        SyncObservationTesting::resetWriteProbe();
        SyncObservationTesting::setWriter(writer_.get());
        platform::UserDefaults::resetTestingHooks();
    }
    ~SameAccountSyncTest() override {
        SyncObservationTesting::setWriter(nullptr);
        SyncObservationTesting::resetWriteProbe();
        platform::UserDefaults::resetTestingHooks();
    }

    std::vector<SameAccountObservation> observations() {
        std::vector<SameAccountObservation> result;
        for (const auto& [text, line] : testsupport::readObservationLog(*writer_)) {
            SameAccountObservation observation{line.at("component").get<std::string>(),
                                               line.at("action").get<std::string>(),
                                               line.value("caller", std::string()), {}};
            if (line.contains("details")) {
                for (const auto& [key, value] : line.at("details").items()) {
                    observation.details[key] = value.get<std::string>();
                }
                // The recorder's own stamp, not one of the caller's details.
                observation.details.erase("observed_at");
            }
            result.push_back(std::move(observation));
        }
        return result;
    }

    std::vector<SameAccountObservation> observationsOf(std::string_view component) {
        auto result = observations();
        std::erase_if(result, [&](const SameAccountObservation& observation) { return observation.component != component; });
        return result;
    }

    std::vector<std::string> observedActions() {
        std::vector<std::string> actions;
        for (const auto& observation : observations()) actions.push_back(observation.action);
        return actions;
    }

    TemporaryHome home;
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer_ = std::make_unique<QuotaSyncObservationJSONLWriter>();
};

// A test of one ledger store kept in the container of its own app group, through a file
// manager the test can make fail or lose its container.
template <typename Store>
class SameAccountLedgerTest : public SameAccountSyncTest {
protected:
    explicit SameAccountLedgerTest(const char* appGroupID) { configuration.appGroupID = appGroupID; }

    Store store() { return Store(configuration, fileManager); }
    std::filesystem::path fileURL() {
        if constexpr (requires(Store located) { located.metadataURL(); }) {
            return store().metadataURL();
        } else {
            return store().stateURL();
        }
    }
    // Plants a file written by other means.
    void writeFile(const std::string& text) {
        std::filesystem::create_directories(fileURL().parent_path());
        std::ofstream(fileURL(), std::ios::binary) << text;
    }
    std::string fileText() { return platform::stringFromData(platform::FileSystem::readFile(fileURL())); }

    // The file with two set-aside copies, the first of which cannot be removed (EIO): `clear`
    // must throw the FileError that names that copy, having tried the other one, and take
    // effect once the fault has passed.
    void expectAClearWhoseCopyStaysToFail(const std::function<void()>& clear) {
        writeFile("{}");
        const std::string kept = "kept";
        const platform::Date now = platform::Clock::now();
        const auto first = platform::FileQuarantine::keepCopy(fileURL(), platform::dataFromString(kept), now);
        platform::FileQuarantine::keepCopy(fileURL(), platform::dataFromString(kept), now.addingTimeInterval(1));
        bool refused = false;
        platform::FileSystem::setWriteStepHookForTesting([&](platform::FileSystem::WriteStep step,
                                                             const std::filesystem::path& path) {
            if (step != platform::FileSystem::WriteStep::removeItem || path != first) return 0;
            refused = true;
            return EIO;
        });
        try {
            clear();
            ADD_FAILURE() << "the clear returned with a copy left";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.path(), first);
            EXPECT_EQ(error.posixError(), EIO);
        }
        platform::FileSystem::setWriteStepHookForTesting(nullptr);
        EXPECT_TRUE(refused);
        EXPECT_EQ(platform::FileQuarantine::copiesOf(fileURL()), std::vector<std::filesystem::path>{first});
        EXPECT_EQ(platform::FileSystem::itemType(fileURL()), platform::FileSystem::ItemType::none);

        clear();
        EXPECT_TRUE(platform::FileQuarantine::copiesOf(fileURL()).empty());
    }
    // `text` with its first `from` replaced by `to`; throws when `from` is not there.
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        const auto position = text.find(from);
        if (position == std::string::npos) throw std::runtime_error("not in the file: " + from);
        return text.replace(position, from.size(), to);
    }

    QuotaSyncConfiguration configuration;
    std::shared_ptr<platform::FailingFileManager> fileManager = std::make_shared<platform::FailingFileManager>();
};

} // namespace brinkvault::testsupport
