#pragma once
// Runs a piece of a test in a fresh process: this test program started again
// (/proc/self/exe), which runs the named role instead of its tests. It is how a test gets
// a second process (another device home, a second app of the app group racing this one)
// or a deadline on a read that could block forever (a FIFO): tests never fork. A forked
// child starts as a copy of a process where worker threads, this test's or those an
// earlier suite of the program left, may hold a lock (the allocator's, a store's mutex)
// that nobody will ever release in the child, and ThreadSanitizer cannot follow a fork of
// a multi-threaded process at all; a fresh process has neither problem.
//
// A role is an object at namespace scope of the test file, with a name unique in its
// test program (the suite's name and the role's, by convention):
//
//     const testsupport::FreshProcessRole sourceDevice("LANSyncLoopbackScenarioTests.sourceDevice",
//                                                      [](const std::vector<std::string>& arguments) { … return 0; });
//
// It runs with the arguments it was started with and the parent's environment, so in the
// parent's TemporaryHome; it has no GoogleTest around it, and its result is the process's
// exit status (91 when it threw). Its standard output goes back to the parent
// (FreshProcess::readLine); its standard error is the test's.
//
// The parent keeps its deadline, `seconds` after it was started: no read of its output and
// no wait for it blocks past that, and then the parent kills it and reports it timed out.
// The process's own alarm could not do that for a role that blocks or ignores SIGALRM,
// nor for one whose parent waits for it after it closed its output. That alarm stays, set
// a little later, only to end a process whose parent is gone.
//
// The parent watches the process's end together with its output: a process it started
// can hold that output long after it ended, so its output ends when it ends (with what it
// wrote before). It runs in a process group of its own, killed when it ends, at its
// deadline, or when the object goes, so nothing it started outlives its test.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brinkvault::testsupport {

// How a fresh process ended: it exited with a status, was killed by a signal, or was
// killed by its parent when its deadline passed. It equals an int only when the process
// exited with that status, so `EXPECT_EQ(runInFreshProcess(…), 0)` holds for a role that
// returned 0 and for nothing else, and a failure prints what happened ("timed out after
// 60 s", "killed by signal 6 (SIGABRT)", "exit status 1") rather than a bare number. A
// role that returned 142 is not a deadline, and a deadline is not 142.
class FreshProcessStatus {
public:
    enum class Kind { exited, killed, timedOut };

    static constexpr FreshProcessStatus exited(int status) { return {Kind::exited, status}; }
    static constexpr FreshProcessStatus killedBy(int signal) { return {Kind::killed, signal}; }
    // 0 seconds stands for any deadline (see freshProcessTimedOut).
    static constexpr FreshProcessStatus timedOut(unsigned seconds) { return {Kind::timedOut, int(seconds)}; }

    constexpr Kind kind() const { return kind_; }
    // The exit status, the signal, or the deadline's seconds, by kind.
    constexpr int number() const { return number_; }

    // Statuses of one kind are equal when their numbers are; a timeout equals any other
    // timeout, whatever its deadline.
    friend constexpr bool operator==(const FreshProcessStatus& left, const FreshProcessStatus& right) {
        return left.kind_ == right.kind_ && (left.kind_ == Kind::timedOut || left.number_ == right.number_);
    }
    friend constexpr bool operator==(const FreshProcessStatus& status, int exitStatus) {
        return status.kind_ == Kind::exited && status.number_ == exitStatus;
    }

    // "exit status 1", "exit status 91 (the role threw)", "killed by signal 9 (SIGKILL)",
    // "timed out after 60 s".
    std::string description() const;
    friend std::ostream& operator<<(std::ostream& stream, const FreshProcessStatus& status) {
        return stream << status.description();
    }

private:
    constexpr FreshProcessStatus(Kind kind, int number) : kind_(kind), number_(number) {}

    Kind kind_;
    int number_;
};

// What a status compares equal to when the fresh process ran out of time.
inline constexpr FreshProcessStatus freshProcessTimedOut = FreshProcessStatus::timedOut(0);

// The statuses of `count` processes that all exited with `status`, to compare with what
// runInFreshProcesses gives (`EXPECT_EQ(statuses, allExited(2))`): a failure prints what
// happened to each.
std::vector<FreshProcessStatus> allExited(std::size_t count, int status = 0);

class FreshProcessRole {
public:
    using Body = std::function<int(const std::vector<std::string>& arguments)>;
    // Registers the role; a second role of the same name in one program ends it.
    FreshProcessRole(std::string name, Body body);
    FreshProcessRole(const FreshProcessRole&) = delete;
    FreshProcessRole& operator=(const FreshProcessRole&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// A role running in a fresh process, with a deadline `seconds` (at least 1) after it was
// started. If it is still running when the object goes, it is killed and waited for.
// One thread at a time uses an object.
class FreshProcess {
public:
    FreshProcess(const FreshProcessRole& role, const std::vector<std::string>& arguments, unsigned seconds);
    // Another program (the host program a test reads back through), run the same way, with
    // the parent's environment; it has no alarm of its own.
    static FreshProcess ofProgram(const std::string& path, const std::vector<std::string>& arguments,
                                  unsigned seconds);
    ~FreshProcess();
    FreshProcess(const FreshProcess&) = delete;
    FreshProcess& operator=(const FreshProcess&) = delete;

    // The next line the process wrote to its standard output, without the newline; what
    // is left (often nothing) once its output ended (it closed it, or it ended), or once
    // its deadline passed, when the process is killed and a later wait() reports it timed
    // out.
    std::string readLine();
    // The rest of its output, until it ends, or its deadline at most.
    std::string readRest();
    // Reads the rest of its output and waits for it to end, until its deadline at most;
    // how it ended. A process that ended before its deadline is not timed out, however
    // late this is called.
    FreshProcessStatus wait();

private:
    FreshProcess(const std::string& path, const std::vector<std::string>& arguments,
                 std::vector<std::string> environment, unsigned seconds);

    // Milliseconds until the deadline, 0 once it has passed.
    int millisecondsToDeadline() const;
    // Up to `size` bytes of its output into `buffer`; 0 once its output has ended.
    std::size_t readOutput(char* buffer, std::size_t size);
    // Waits until its output can be read (a byte or its end), it has ended (it is reaped
    // then) or its deadline has passed (it is ended then); whether its output can be read.
    bool outputReadableBeforeEnd();
    // Whether it has ended; if so, its group is killed and it is reaped.
    bool reapIfEnded();
    // Kills and reaps the process at its deadline, unless it has ended on its own.
    void endForDeadline();
    // Kills its group (it too, when `itself`), while it is not reaped yet and so its
    // group's number cannot have been taken by another, then reaps it.
    void killGroupAndReap(bool itself);
    void closeOutput();

    pid_t pid_ = -1; // until it is reaped; also its process group's number
    // Readable once it has ended, until it is reaped; -1 where the kernel has none.
    int pidDescriptor_ = -1;
    int output_ = -1;
    // Once it is reaped, how much of what is in its output it wrote: what a process it
    // started writes later is not read.
    std::optional<std::size_t> outputLeftAfterEnd_;
    unsigned seconds_ = 0;
    std::chrono::steady_clock::time_point started_;
    int waitStatus_ = 0;            // waitpid's, once it is reaped
    bool endedForDeadline_ = false; // the parent killed it when its deadline passed
    bool waited_ = false;
};

// Runs `role` in one fresh process and waits for it; how it ended.
FreshProcessStatus runInFreshProcess(const FreshProcessRole& role, unsigned seconds,
                                     const std::vector<std::string>& arguments = {});

// Starts `count` fresh processes at once, each running `role` with its index ("0", "1",
// …) before `arguments`, and gives how each ended, in index order.
std::vector<FreshProcessStatus> runInFreshProcesses(int count, unsigned seconds, const FreshProcessRole& role,
                                     const std::vector<std::string>& arguments = {});

// Called first by the test programs' main(): in a process started for a role, runs that
// role and gives its exit status; nothing in the test program itself.
std::optional<int> runFreshProcessRoleIfAsked(int argc, char** argv);

} // namespace brinkvault::testsupport
