#include "support/FreshProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace brinkvault::testsupport {
namespace {

// What a fresh process is told in its environment: the role to run and its deadline.
constexpr std::string_view roleVariable = "BV_TEST_FRESH_PROCESS_ROLE";
constexpr std::string_view secondsVariable = "BV_TEST_FRESH_PROCESS_SECONDS";
constexpr int threwStatus = 91;
constexpr int unknownRoleStatus = 92;
// How long after its deadline a fresh process ends itself: the parent kills it at the
// deadline, and this late alarm ends only one whose parent is gone (crashed) and would
// otherwise hang on, holding the test's standard error, which CTest reads to its end.
constexpr unsigned orphanGraceSeconds = 10;
// How often the parent looks whether a process has ended, where the kernel cannot tell it
// through a descriptor.
constexpr int endPollMilliseconds = 5;

std::map<std::string, FreshProcessRole::Body>& roles() {
    static std::map<std::string, FreshProcessRole::Body> registered;
    return registered;
}

bool names(const char* entry, std::string_view variable) {
    return std::string_view(entry).starts_with(variable) && entry[variable.size()] == '=';
}

[[noreturn]] void fail(const char* what, int error) {
    throw std::system_error(error, std::generic_category(), std::string("fresh process: ") + what);
}

// A descriptor that becomes readable when child `pid` ends (Linux 5.3 and later); -1
// where there is none, and the parent then looks every few milliseconds.
int openPidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0) {
        ::fcntl(int(descriptor), F_SETFD, FD_CLOEXEC);
        return int(descriptor);
    }
#else
    (void)pid;
#endif
    return -1;
}

} // namespace

std::string FreshProcessStatus::description() const {
    switch (kind_) {
    case Kind::exited: {
        std::string text = "exit status " + std::to_string(number_);
        if (number_ == threwStatus) text += " (the role threw)";
        if (number_ == unknownRoleStatus) text += " (no role of that name)";
        return text;
    }
    case Kind::killed: {
        std::string text = "killed by signal " + std::to_string(number_);
        if (const char* name = ::sigabbrev_np(number_)) text += std::string(" (SIG") + name + ")";
        return text;
    }
    case Kind::timedOut:
        return number_ > 0 ? "timed out after " + std::to_string(number_) + " s" : "timed out";
    }
    return "unknown status";
}

std::vector<FreshProcessStatus> allExited(std::size_t count, int status) {
    return std::vector<FreshProcessStatus>(count, FreshProcessStatus::exited(status));
}

FreshProcessRole::FreshProcessRole(std::string name, Body body) : name_(std::move(name)) {
    if (!roles().emplace(name_, std::move(body)).second) {
        std::fprintf(stderr, "two fresh-process roles are named %s\n", name_.c_str());
        std::abort();
    }
}

FreshProcess::FreshProcess(const FreshProcessRole& role, const std::vector<std::string>& arguments,
                           unsigned seconds)
    : FreshProcess("/proc/self/exe", arguments,
                   [&] {
                       std::vector<std::string> environment = {
                           std::string(roleVariable) + "=" + role.name(),
                           std::string(secondsVariable) + "=" + std::to_string(seconds)};
                       for (char** entry = environ; *entry; ++entry) {
                           if (!names(*entry, roleVariable) && !names(*entry, secondsVariable)) {
                               environment.emplace_back(*entry);
                           }
                       }
                       return environment;
                   }(),
                   seconds) {}

FreshProcess FreshProcess::ofProgram(const std::string& path, const std::vector<std::string>& arguments,
                                     unsigned seconds) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    return FreshProcess(path, arguments, environment, seconds);
}

FreshProcess::FreshProcess(const std::string& path, const std::vector<std::string>& arguments,
                           std::vector<std::string> environment, unsigned seconds)
    : seconds_(seconds), started_(std::chrono::steady_clock::now()) {
    // Without a deadline a hung process would hang its test.
    if (seconds == 0) throw std::invalid_argument("fresh process: a deadline of 0 s");
    int pipeEnds[2];
    // Both ends close on exec: the child gets the write end only as its standard output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) fail("pipe", errno);

    std::vector<std::string> argumentTexts = {path};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // A group of its own, numbered by its id, so that what it starts can be ended with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        pid_ = -1;
        fail("posix_spawn", spawned);
    }
    output_ = pipeEnds[0];
    pidDescriptor_ = openPidDescriptor(pid_);
}

FreshProcess::~FreshProcess() {
    closeOutput();
    try {
        if (pid_ > 0) killGroupAndReap(true);
    } catch (const std::system_error&) {
        // Reaped by someone else: nothing is left to wait for.
    }
    if (pidDescriptor_ >= 0) ::close(pidDescriptor_);
}

std::string FreshProcess::readLine() {
    std::string line;
    char character = 0;
    while (readOutput(&character, 1) == 1 && character != '\n') line += character;
    return line;
}

std::string FreshProcess::readRest() {
    std::string rest;
    char buffer[4096];
    while (const std::size_t count = readOutput(buffer, sizeof buffer)) rest.append(buffer, count);
    return rest;
}

FreshProcessStatus FreshProcess::wait() {
    if (waited_) throw std::logic_error("fresh process: waited for twice");
    waited_ = true;
    // Its output first: a process blocked writing to a full pipe would never end.
    char buffer[4096];
    while (readOutput(buffer, sizeof buffer) > 0) {
    }
    // A process that closed its output is usually ending, but may have closed it and
    // hung: it is watched until its deadline.
    while (pid_ > 0) outputReadableBeforeEnd();
    if (endedForDeadline_) return FreshProcessStatus::timedOut(seconds_);
    if (WIFEXITED(waitStatus_)) return FreshProcessStatus::exited(WEXITSTATUS(waitStatus_));
    return FreshProcessStatus::killedBy(WTERMSIG(waitStatus_));
}

int FreshProcess::millisecondsToDeadline() const {
    const auto left = started_ + std::chrono::seconds(seconds_) - std::chrono::steady_clock::now();
    if (left <= left.zero()) return 0;
    // Rounded up, so a wait for the time left never ends just short of the deadline.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

std::size_t FreshProcess::readOutput(char* buffer, std::size_t size) {
    while (output_ >= 0) {
        // Once it has ended, or its deadline has passed and its output is closed, this
        // looks again.
        if (pid_ > 0 && !outputReadableBeforeEnd()) continue;
        if (pid_ <= 0) {
            // It has ended: what it wrote is in the pipe, and the rest may be held open by
            // a process it started, for ever.
            if (outputLeftAfterEnd_.value_or(0) == 0) {
                closeOutput();
                return 0;
            }
            size = std::min(size, *outputLeftAfterEnd_);
        }
        const ssize_t count = ::read(output_, buffer, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            closeOutput();
            return 0;
        }
        if (outputLeftAfterEnd_) *outputLeftAfterEnd_ -= std::size_t(count);
        return std::size_t(count);
    }
    return 0;
}

bool FreshProcess::outputReadableBeforeEnd() {
    for (;;) {
        if (reapIfEnded()) return false;
        const int millisecondsLeft = millisecondsToDeadline();
        if (millisecondsLeft == 0) {
            endForDeadline();
            return false;
        }
        // A descriptor that is -1 is left out of the poll.
        pollfd watched[] = {{output_, POLLIN, 0}, {pidDescriptor_, POLLIN, 0}};
        const int timeout = pidDescriptor_ >= 0 ? millisecondsLeft : std::min(millisecondsLeft, endPollMilliseconds);
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno != EINTR) fail("poll", errno);
        if (ready > 0 && watched[0].revents != 0) return true; // a byte, or the end of its output
    }
}

bool FreshProcess::reapIfEnded() {
    if (pid_ <= 0) return true;
    // Looked at without reaping it, so that its group's number stays its own until the
    // group is killed.
    siginfo_t ended{};
    while (::waitid(P_PID, id_t(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) fail("waitid", errno);
    }
    if (ended.si_pid == 0) return false;
    killGroupAndReap(false);
    return true;
}

void FreshProcess::endForDeadline() {
    // What is left of its output may never end (a process it started can hold it).
    closeOutput();
    // It may have ended on its own just now: then it did not time out.
    if (reapIfEnded()) return;
    killGroupAndReap(true);
    endedForDeadline_ = true;
}

void FreshProcess::killGroupAndReap(bool itself) {
    ::kill(-pid_, SIGKILL);
    // It is in its group unless it left it.
    if (itself) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid", errno);
    }
    pid_ = -1;
    waitStatus_ = status;
    if (pidDescriptor_ >= 0) {
        ::close(pidDescriptor_);
        pidDescriptor_ = -1;
    }
    int buffered = 0;
    if (output_ >= 0 && ::ioctl(output_, FIONREAD, &buffered) == 0) outputLeftAfterEnd_ = std::size_t(buffered);
}

void FreshProcess::closeOutput() {
    if (output_ < 0) return;
    ::close(output_);
    output_ = -1;
}

FreshProcessStatus runInFreshProcess(const FreshProcessRole& role, unsigned seconds,
                                     const std::vector<std::string>& arguments) {
    return FreshProcess(role, arguments, seconds).wait();
}

std::vector<FreshProcessStatus> runInFreshProcesses(int count, unsigned seconds, const FreshProcessRole& role,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::unique_ptr<FreshProcess>> processes;
    for (int index = 0; index < count; ++index) {
        std::vector<std::string> indexed = {std::to_string(index)};
        indexed.insert(indexed.end(), arguments.begin(), arguments.end());
        processes.push_back(std::make_unique<FreshProcess>(role, indexed, seconds));
    }
    std::vector<FreshProcessStatus> statuses;
    for (const auto& process : processes) statuses.push_back(process->wait());
    return statuses;
}

std::optional<int> runFreshProcessRoleIfAsked(int argc, char** argv) {
    const char* roleName = std::getenv(std::string(roleVariable).c_str());
    if (roleName == nullptr) return std::nullopt;
    const std::string name = roleName;
    const char* secondsText = std::getenv(std::string(secondsVariable).c_str());
    const unsigned seconds = secondsText ? static_cast<unsigned>(std::strtoul(secondsText, nullptr, 10)) : 0;
    // Processes this one starts are not roles unless it says so.
    ::unsetenv(std::string(roleVariable).c_str());
    ::unsetenv(std::string(secondsVariable).c_str());

    const auto role = roles().find(name);
    if (role == roles().end()) {
        std::fprintf(stderr, "no fresh-process role is named %s\n", name.c_str());
        return unknownRoleStatus;
    }
    // The parent keeps the deadline; this alarm, later, ends a process whose parent is
    // gone (the default action of SIGALRM ends the process).
    if (seconds > 0) ::alarm(seconds + orphanGraceSeconds);
    try {
        const int status = role->second(std::vector<std::string>(argv + 1, argv + argc));
        std::fflush(stdout);
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fresh-process role %s threw: %s\n", name.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "fresh-process role %s threw\n", name.c_str());
    }
    return threwStatus;
}

} // namespace brinkvault::testsupport
