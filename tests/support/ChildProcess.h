#pragma once
// Runs a function in a forked child process, for tests of what several processes do to
// one device home at once.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace brinkvault::testsupport {

// Starts `body` in a child process; wait() gives its exit status (the body's result, 91
// when it threw, 128 + the signal when one killed it). With a deadline, SIGALRM ends the
// child once that many seconds have passed.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body, unsigned deadlineSeconds = 0) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (deadlineSeconds > 0) ::alarm(deadlineSeconds);
            int result = 0;
            try {
                result = body();
            } catch (...) {
                result = 91;
            }
            ::_exit(result);
        }
    }
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_;
};

} // namespace brinkvault::testsupport
