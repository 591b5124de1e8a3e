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
// exit status (91 when it threw, 128 + the signal when it was killed: SIGALRM,
// freshProcessTimedOut, once its `seconds` have passed). Its standard output goes back
// to the parent (FreshProcess::readLine); its standard error is the test's.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brinkvault::testsupport {

inline constexpr int freshProcessTimedOut = 128 + 14;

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

// A role running in a fresh process. If it is still running when the object goes, it is
// killed and waited for.
class FreshProcess {
public:
    FreshProcess(const FreshProcessRole& role, const std::vector<std::string>& arguments, unsigned seconds);
    ~FreshProcess();
    FreshProcess(const FreshProcess&) = delete;
    FreshProcess& operator=(const FreshProcess&) = delete;

    // The next line the process wrote to its standard output, without the newline; what
    // is left (often nothing) once it closed it.
    std::string readLine();
    // Reads the rest of its output and waits for it to end; its status, as above.
    int wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// Runs `role` in one fresh process and waits for it; its status.
int runInFreshProcess(const FreshProcessRole& role, unsigned seconds, const std::vector<std::string>& arguments = {});

// Starts `count` fresh processes at once, each running `role` with its index ("0", "1",
// …) before `arguments`, and gives their statuses in index order.
std::vector<int> runInFreshProcesses(int count, unsigned seconds, const FreshProcessRole& role,
                                     const std::vector<std::string>& arguments = {});

// Called first by the test programs' main(): in a process started for a role, runs that
// role and gives its exit status; nothing in the test program itself.
std::optional<int> runFreshProcessRoleIfAsked(int argc, char** argv);

} // namespace brinkvault::testsupport
