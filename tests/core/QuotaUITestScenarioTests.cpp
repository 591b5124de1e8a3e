/*
 * Checks how UI-test launch options are resolved from arguments and environment, and that the
 * process launch snapshot keeps its first capture. The resolve table fixes the precedence. The
 * show and skip flags come first, then the environment variable whenever it is present, then the
 * equals form of --ui-onboarding, and last the bare name followed by a value. Reset is on when the
 * argument is present or the environment holds a value read as true. The snapshot tests check that
 * arguments and environment are frozen at capture, and that a failed command-line read is retried
 * later.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/QuotaProcessLaunchSnapshot.h"
#include "core/QuotaUITestScenario.h"
#include "platform/FileError.h"
#include "platform/ProcessInfo.h"
#include "support/FailingFileReads.h"
#include "support/FreshProcess.h"

namespace quota_ui_test_scenario_tests {

using namespace brinkvault;
using Mode = QuotaUITestOnboardingMode;

// Values are trimmed and lowercased, so "  HIDE \n" maps to skip and "fresh" to show. An unknown
// word, an empty value or a bare name with nothing after it leaves the mode automatic.
TEST(QuotaUITestScenarioTests, ResolvesArgumentsAndEnvironment) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        Mode expectedMode;
        bool expectedReset;
    };
    const std::vector<Case> cases = {
        {"nothing", {"app"}, {}, Mode::automatic, false},
        {"equals form", {"app", "--ui-onboarding=fresh"}, {}, Mode::show, false},
        {"separate value trimmed and lowercased", {"app", "--ui-onboarding", "  HIDE \n"}, {}, Mode::skip, false},
        {"name as the last argument", {"app", "--ui-onboarding"}, {}, Mode::automatic, false},
        // The equals form wins wherever it stands, even with an empty value.
        {"empty equals form", {"app", "--ui-onboarding=", "--ui-onboarding", "show"}, {}, Mode::automatic, false},
        {"equals form after the bare name", {"app", "--ui-onboarding", "show", "--ui-onboarding=skip"}, {}, Mode::skip,
         false},
        {"name must be followed by equals", {"app", "--ui-onboardingX=show"}, {}, Mode::automatic, false},
        {"unknown word", {"app", "--ui-onboarding=later"}, {}, Mode::automatic, false},
        // Flags come before everything else, show before skip.
        {"show flag beats environment", {"app", "--ui-show-onboarding"}, {{"BRINKVAULT_UI_ONBOARDING", "skip"}},
         Mode::show, false},
        {"show beats skip", {"app", "--ui-skip-onboarding", "--ui-onboarding-show"}, {}, Mode::show, false},
        {"skip flag", {"app", "--ui-onboarding-skip", "--ui-onboarding=show"}, {}, Mode::skip, false},
        {"flags match whole arguments", {"app", "--UI-SHOW-ONBOARDING", "--ui-show-onboarding=1"}, {}, Mode::automatic,
         false},
        // The environment, when it holds the name at all, hides the argument value.
        {"environment value", {"app", "--ui-onboarding=show"}, {{"BRINKVAULT_UI_ONBOARDING", " Skip "}}, Mode::skip,
         false},
        {"empty environment value", {"app", "--ui-onboarding=show"}, {{"BRINKVAULT_UI_ONBOARDING", ""}},
         Mode::automatic, false},
        {"reset yes with spaces", {"app"}, {{"BRINKVAULT_UI_RESET_STATE", "  Yes "}}, Mode::automatic, true},
        {"reset 0 with the argument", {"app", "--ui-reset-state"}, {{"BRINKVAULT_UI_RESET_STATE", "0"}},
         Mode::automatic, true},
        {"reset 0 alone", {"app"}, {{"BRINKVAULT_UI_RESET_STATE", "0"}}, Mode::automatic, false},
        {"reset on", {"app"}, {{"BRINKVAULT_UI_RESET_STATE", "ON"}}, Mode::automatic, true},
        {"reset 2 is not true", {"app"}, {{"BRINKVAULT_UI_RESET_STATE", "2"}}, Mode::automatic, false},
        {"reset argument is case-sensitive", {"app", "--UI-RESET-STATE", "--ui-reset-state=1"}, {}, Mode::automatic,
         false},
    };
    for (const Case& testCase : cases) {
        // Each case passes its own arguments and environment, so the real process state plays no
        // part.
        const QuotaUITestScenario scenario = QuotaUITestScenario::resolve(testCase.arguments, testCase.environment);
        EXPECT_EQ(scenario.onboardingMode, testCase.expectedMode) << testCase.name;
        EXPECT_EQ(scenario.shouldResetState, testCase.expectedReset) << testCase.name;
    }
}

// Unlike argument values, fromString takes only the exact names. Other casing, padding and the
// argument synonyms fresh and hide all fail.
TEST(QuotaUITestScenarioTests, OnboardingModeNamesAreExact) {
    for (const Mode mode : {Mode::automatic, Mode::show, Mode::skip}) {
        Mode parsed = Mode::automatic;
        EXPECT_TRUE(fromString(toString(mode), parsed));
        EXPECT_EQ(parsed, mode);
    }
    Mode parsed = Mode::automatic;
    for (const std::string_view other : {"Show", "fresh", "hide", "", " skip"}) {
        EXPECT_FALSE(fromString(other, parsed)) << other;
    }
}

// After prime() captures the launch state, changing the process arguments or setting a new
// environment variable does not alter what the snapshot returns. The test undoes both changes at
// the end.
TEST(QuotaProcessLaunchSnapshotTests, KeepsTheValuesOfTheFirstCapture) {
    QuotaProcessLaunchSnapshot::prime();
    const std::vector<std::string> capturedArguments = QuotaProcessLaunchSnapshot::arguments();
    const auto capturedEnvironment = QuotaProcessLaunchSnapshot::environment();
    EXPECT_FALSE(capturedArguments.empty());

    const std::vector<std::string> originalArguments = platform::ProcessInfo::arguments();
    platform::ProcessInfo::setArguments(std::vector<std::string>{"other", "--ui-show-onboarding"});
    ::setenv("BV_CORE_LAUNCH_PROBE", "1", 1);

    EXPECT_EQ(QuotaProcessLaunchSnapshot::arguments(), capturedArguments);
    EXPECT_EQ(QuotaProcessLaunchSnapshot::environment(), capturedEnvironment);
    EXPECT_EQ(QuotaProcessLaunchSnapshot::environment().count("BV_CORE_LAUNCH_PROBE"), 0u);

    ::unsetenv("BV_CORE_LAUNCH_PROBE");
    platform::ProcessInfo::setArguments(originalArguments);
}

// In a process that never hands its arguments over and has captured nothing yet: the
// first read of its command line fails as an I/O error does. Prints how the first capture
// ended, whether the fault was used, and the arguments of the next capture after the
// program's name.
const testsupport::FreshProcessRole unreadableCommandLine(
    "QuotaProcessLaunchSnapshotTests.unreadableCommandLine", [](const std::vector<std::string>&) {
        // The arguments are read from this file in a process that never handed them over, so
        // failing the read makes the first capture throw FileError.
        testsupport::FailingFileReads failingRead("/proc/self/cmdline", 0, 1);
        try {
            const std::size_t count = QuotaProcessLaunchSnapshot::arguments().size();
            std::cout << "captured " << count << " arguments" << std::endl;
        } catch (const platform::FileError& error) {
            std::cout << "threw " << error.posixError() << std::endl;
        }
        std::cout << "faults left " << failingRead.pending() << std::endl;
        // The second call must read the file again; the loop starts at index 1 to skip the program
        // name.
        const std::vector<std::string>& arguments = QuotaProcessLaunchSnapshot::arguments();
        for (std::size_t index = 1; index < arguments.size(); ++index) std::cout << arguments[index] << std::endl;
        return 0;
    });

// The first capture must throw with EIO and use up the fault. The retry must then return both
// arguments intact, the second with its space kept. An empty readRest shows nothing else was
// printed.
TEST(QuotaProcessLaunchSnapshotTests, ACommandLineWhoseReadFailedIsReadAgain) {
    testsupport::FreshProcess process(unreadableCommandLine, {"first", "second argument"}, 60);
    EXPECT_EQ(process.readLine(), "threw " + std::to_string(EIO));
    EXPECT_EQ(process.readLine(), "faults left 0");
    EXPECT_EQ(process.readLine(), "first");
    EXPECT_EQ(process.readLine(), "second argument");
    EXPECT_EQ(process.readRest(), "");
    EXPECT_EQ(process.wait(), 0);
}

}  // namespace quota_ui_test_scenario_tests
