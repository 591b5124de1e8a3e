// How a fresh process ended, as a failed expectation shows it: a deadline, a signal and an
// exit status read differently, and a role that returns the number a deadline used to
// give is still an exit status. The parent keeps the deadline, so a process that escapes
// its own alarm is still ended and reported.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/FreshProcess.h"

extern char** environ;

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

// Writes a process id as a line of its standard output.
void writeProcessId(pid_t pid) {
    char text[16];
    const auto written = std::to_chars(text, text + sizeof text, pid);
    std::fwrite(text, 1, std::size_t(written.ptr - text), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Starts a process that holds its standard output (a long sleep), writes that process's
// id and its own as lines, then ends as its argument says: "exit" (status 0, after a last
// line) or "hang".
const testsupport::FreshProcessRole grandparentRole(
    "FreshProcessStatusTests.grandparent", [](const std::vector<std::string>& arguments) -> int {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        // Not the test's standard error: one left over by a broken helper must not hold
        // the output CTest reads to its end.
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = "sleep";
        std::string duration = "600";
        char* argv[] = {program.data(), duration.data(), nullptr};
        pid_t grandchild = 0;
        const int spawned = ::posix_spawnp(&grandchild, program.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return 1;
        writeProcessId(grandchild);
        writeProcessId(::getpid());
        if (arguments.at(0) == "hang") {
            for (;;) ::pause();
        }
        std::fputs("last words\n", stdout);
        return 0;
    });

// The process id on the next line of `process`'s output; 0 if there is none.
pid_t readProcessId(testsupport::FreshProcess& process) {
    const std::string line = process.readLine();
    pid_t pid = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (parsed.ec != std::errc() || parsed.ptr != line.data() + line.size()) return 0;
    return pid;
}

// Whether process `pid` is gone: there is none, or it has ended and only waits to be
// reaped (by this process, or by whoever takes orphans).
bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const auto nameEnd = fields.rfind(") ");
    return nameEnd != std::string::npos && nameEnd + 2 < fields.size() &&
           (fields[nameEnd + 2] == 'Z' || fields[nameEnd + 2] == 'X');
}

// Whether it is gone within a few seconds: one that was killed or returned goes as soon as
// it runs.
bool goneWithinSeconds(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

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

// A process the role started still holds its output once the role has ended: the role's
// own end is what counts, and what it started goes with it, whether it exited, ran out
// of time or was dropped unwaited.
TEST(FreshProcessStatusTests, WhatARoleStartedEndsWithIt) {
    struct Case {
        const char* ending;
        unsigned seconds;
        std::optional<FreshProcessStatus> status; // how wait() reports it; none: not waited for
    };
    const Case cases[] = {
        // Time enough to start, on a busy machine too; it should take a fraction of it.
        {"exit", 30, FreshProcessStatus::exited(0)},
        {"hang", 5, FreshProcessStatus::timedOut(5)},
        {"hang", 30, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.ending << ", " << testCase.seconds << " s, "
                                        << (testCase.status ? "waited for" : "dropped"));
        const auto started = std::chrono::steady_clock::now();
        pid_t grandchild = 0;
        {
            testsupport::FreshProcess process(grandparentRole, {testCase.ending}, testCase.seconds);
            grandchild = readProcessId(process);
            const pid_t role = readProcessId(process);
            ASSERT_GT(grandchild, 0);
            ASSERT_GT(role, 0);
            if (testCase.status && testCase.status->kind() == FreshProcessStatus::Kind::exited) {
                // What it wrote before it ended is still read after it ended, and its
                // output ends there.
                ASSERT_TRUE(goneWithinSeconds(role));
                EXPECT_EQ(process.readLine(), "last words");
                EXPECT_EQ(process.readLine(), "");
                EXPECT_EQ(process.wait(), *testCase.status);
                // Not waited for until its deadline.
                EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(testCase.seconds));
            } else if (testCase.status) {
                EXPECT_EQ(process.wait(), *testCase.status);
            }
        }
        EXPECT_TRUE(goneWithinSeconds(grandchild)) << "process " << grandchild << " outlived its role";
        if (!processGone(grandchild)) ::kill(grandchild, SIGKILL);
    }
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
