// How a fresh process ended, as a failed expectation shows it: a deadline, a signal and an
// exit status read differently, and a role that returns the number a deadline used to
// give is still an exit status. The parent keeps the deadline, so a process that escapes
// its own alarm is still ended and reported.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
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

// Escapes SIGALRM as its first argument says ("block" or "ignore"), then hangs as its
// second says: "open" with its standard output open, "closed" after closing it, "line"
// after writing a line and part of another.
const testsupport::FreshProcessRole alarmProofRole(
    "FreshProcessStatusTests.alarmProof", [](const std::vector<std::string>& arguments) -> int {
        if (arguments.at(0) == "block") {
            sigset_t alarmSignal;
            ::sigemptyset(&alarmSignal);
            ::sigaddset(&alarmSignal, SIGALRM);
            ::sigprocmask(SIG_BLOCK, &alarmSignal, nullptr);
        } else {
            ::signal(SIGALRM, SIG_IGN);
        }
        if (arguments.at(1) == "closed") ::close(STDOUT_FILENO);
        if (arguments.at(1) == "line") {
            std::fputs("ready\npart", stdout);
            std::fflush(stdout);
        }
        for (;;) ::pause();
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

// Its own alarm cannot end these; the parent kills each at its deadline.
TEST(FreshProcessStatusTests, ParentEndsAProcessThatEscapesItsAlarm) {
    const std::vector<std::string> cases[] = {
        {"block", "open"},
        {"ignore", "open"},
        {"block", "closed"},
    };
    for (const auto& arguments : cases) {
        const FreshProcessStatus status = testsupport::runInFreshProcess(alarmProofRole, 1, arguments);
        EXPECT_EQ(testing::PrintToString(status), "timed out after 1 s") << arguments[0] << " " << arguments[1];
    }
}

// Past the deadline a read gives what the process wrote so far and ends it.
TEST(FreshProcessStatusTests, ReadingPastTheDeadlineEndsTheProcess) {
    // Time enough to start and write, on a busy machine too: under a sanitizer a test
    // program takes a second or more to start on two busy cores.
    testsupport::FreshProcess process(alarmProofRole, {"block", "line"}, 5);
    EXPECT_EQ(process.readLine(), "ready");
    EXPECT_EQ(process.readLine(), "part");
    EXPECT_EQ(process.readLine(), "");
    EXPECT_EQ(testing::PrintToString(process.wait()), "timed out after 5 s");
}

// Without a deadline a hung process would hang its test.
TEST(FreshProcessStatusTests, RefusesADeadlineOfNoSeconds) {
    EXPECT_THROW(testsupport::FreshProcess(endingRole, {"exit", "0"}, 0), std::invalid_argument);
}

// runInFreshProcesses waits for one process after another, so a later one's deadline has
// often passed when it is looked at; one that ended in time still exited.
TEST(FreshProcessStatusTests, AProcessThatEndedInTimeExitedHoweverLateItIsWaitedFor) {
    constexpr unsigned seconds = 5; // time enough to start, on a busy machine too
    testsupport::FreshProcess process(endingRole, {"exit", "7"}, seconds);
    EXPECT_EQ(process.readLine(), ""); // its output ends as it exits
    std::this_thread::sleep_for(std::chrono::seconds(seconds + 1));
    EXPECT_EQ(process.wait(), FreshProcessStatus::exited(7));
}

} // namespace fresh_process_status_tests
} // namespace brinkvault
