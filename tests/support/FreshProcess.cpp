#include "support/FreshProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <thread>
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
// How often the parent looks whether a process that closed its output has ended.
constexpr std::chrono::milliseconds endPollInterval(5);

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
    : seconds_(seconds), started_(std::chrono::steady_clock::now()) {
    // Without a deadline a hung process would hang its test.
    if (seconds == 0) throw std::invalid_argument("fresh process: a deadline of 0 s");
    int pipeEnds[2];
    // Both ends close on exec: the child gets the write end only as its standard output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) fail("pipe", errno);

    std::vector<std::string> argumentTexts = {"/proc/self/exe"};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {std::string(roleVariable) + "=" + role.name(),
                                            std::string(secondsVariable) + "=" + std::to_string(seconds)};
    for (char** entry = environ; *entry; ++entry) {
        if (!names(*entry, roleVariable) && !names(*entry, secondsVariable)) environment.emplace_back(*entry);
    }
    std::vector<char*> argv;
    for (auto& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        pid_ = -1;
        fail("posix_spawn", spawned);
    }
    output_ = pipeEnds[0];
}

FreshProcess::~FreshProcess() {
    closeOutput();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string FreshProcess::readLine() {
    std::string line;
    char character = 0;
    while (output_ >= 0) {
        if (!outputReadyBeforeDeadline()) {
            endForDeadline();
            break;
        }
        const ssize_t count = ::read(output_, &character, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count != 1 || character == '\n') break;
        line += character;
    }
    return line;
}

FreshProcessStatus FreshProcess::wait() {
    if (waited_) throw std::logic_error("fresh process: waited for twice");
    waited_ = true;
    // Its output first: a process blocked writing to a full pipe would never end.
    char buffer[4096];
    while (output_ >= 0) {
        if (!outputReadyBeforeDeadline()) {
            endForDeadline();
            break;
        }
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) closeOutput();
    }
    // A process that closed its output is usually ending, but may have closed it and
    // hung: it is looked at without blocking, until its deadline.
    while (pid_ > 0 && !reapIfEnded()) {
        const int millisecondsLeft = millisecondsToDeadline();
        if (millisecondsLeft == 0) {
            endForDeadline();
            break;
        }
        std::this_thread::sleep_for(std::min(endPollInterval, std::chrono::milliseconds(millisecondsLeft)));
    }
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

bool FreshProcess::outputReadyBeforeDeadline() {
    pollfd output{output_, POLLIN, 0};
    for (;;) {
        const int timeout = millisecondsToDeadline();
        const int ready = ::poll(&output, 1, timeout);
        if (ready > 0) return true; // a byte, or the end of its output
        if (ready == 0 && timeout == 0) return false;
        if (ready < 0 && errno != EINTR) fail("poll", errno);
    }
}

bool FreshProcess::reapIfEnded() {
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) < 0) {
        if (errno != EINTR) fail("waitpid", errno);
    }
    if (reaped == 0) return false;
    pid_ = -1;
    waitStatus_ = status;
    return true;
}

void FreshProcess::endForDeadline() {
    // What is left of its output may never end (a process it started can hold it).
    closeOutput();
    // It may have ended on its own just now: then it did not time out.
    if (pid_ <= 0 || reapIfEnded()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) fail("waitpid", errno);
    }
    pid_ = -1;
    waitStatus_ = status;
    endedForDeadline_ = true;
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
