// How a fresh process ended, as a failed expectation shows it: a deadline, a signal and an
// exit status read differently, and a role that returns the number a deadline used to
// give is still an exit status.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/FreshProcess.h"

namespace brinkvault {
namespace fresh_process_status_tests {

using testsupport::FreshProcessStatus;

// Ends the way its first argument says: "exit N", "signal N" or "hang".
const testsupport::FreshProcessRole endingRole(
    "FreshProcessStatusTests.ending", [](const std::vector<std::string>& arguments) {
        const int number = arguments.size() > 1 ? std::stoi(arguments[1]) : 0;
        if (arguments.at(0) == "signal") ::raise(number);
        if (arguments.at(0) == "hang") {
            for (;;) ::pause();
        }
        return number;
    });

TEST(FreshProcessStatusTests, PrintsWhatHappened) {
    struct Case {
        FreshProcessStatus status;
        const char* printed;
    };
    const Case cases[] = {
        {FreshProcessStatus::exited(0), "exit status 0"},
        {FreshProcessStatus::exited(142), "exit status 142"},
        {FreshProcessStatus::exited(91), "exit status 91 (the role threw)"},
        {FreshProcessStatus::killedBy(SIGKILL), "killed by signal 9 (SIGKILL)"},
        {FreshProcessStatus::killedBy(SIGABRT), "killed by signal 6 (SIGABRT)"},
        {FreshProcessStatus::timedOut(60), "timed out after 60 s"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(testing::PrintToString(testCase.status), testCase.printed);
    EXPECT_EQ(testing::PrintToString(std::vector{FreshProcessStatus::exited(0), FreshProcessStatus::timedOut(5)}),
              "{ exit status 0, timed out after 5 s }");
}

TEST(FreshProcessStatusTests, EqualsAnIntOnlyAsAnExitStatus) {
    EXPECT_EQ(FreshProcessStatus::exited(0), 0);
    EXPECT_FALSE(FreshProcessStatus::killedBy(SIGKILL) == 128 + SIGKILL);
    EXPECT_FALSE(FreshProcessStatus::timedOut(60) == 128 + SIGALRM);
    EXPECT_NE(FreshProcessStatus::exited(128 + SIGALRM), testsupport::freshProcessTimedOut);
    EXPECT_EQ(FreshProcessStatus::timedOut(60), testsupport::freshProcessTimedOut);
    EXPECT_NE(FreshProcessStatus::killedBy(SIGALRM), testsupport::freshProcessTimedOut);
    EXPECT_EQ((std::vector{FreshProcessStatus::exited(0), FreshProcessStatus::exited(0)}),
              testsupport::allExited(2));
    EXPECT_NE((std::vector{FreshProcessStatus::exited(0), FreshProcessStatus::killedBy(SIGKILL)}),
              testsupport::allExited(2));
    EXPECT_NE((std::vector{FreshProcessStatus::exited(0)}), testsupport::allExited(2));
}

// A role that returns 142 exited; one still running at its deadline timed out.
TEST(FreshProcessStatusTests, TellsADeadlineFromAnExitStatusAndASignal) {
    using testsupport::runInFreshProcess;
    EXPECT_EQ(runInFreshProcess(endingRole, 60, {"exit", "142"}), FreshProcessStatus::exited(142));
    EXPECT_EQ(runInFreshProcess(endingRole, 60, {"signal", std::to_string(SIGTERM)}),
              FreshProcessStatus::killedBy(SIGTERM));
    // An alarm long before the deadline is not the deadline.
    EXPECT_EQ(runInFreshProcess(endingRole, 60, {"signal", std::to_string(SIGALRM)}),
              FreshProcessStatus::killedBy(SIGALRM));
    const FreshProcessStatus hung = runInFreshProcess(endingRole, 1, {"hang"});
    EXPECT_EQ(hung, testsupport::freshProcessTimedOut);
    EXPECT_EQ(testing::PrintToString(hung), "timed out after 1 s");
}

} // namespace fresh_process_status_tests
} // namespace brinkvault
