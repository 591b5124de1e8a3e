/*
 * Forks every child before waiting on any, so the bodies run at the same time, then reaps them in
 * index order and turns each wait status into one int; the single-child form is the many-child one
 * with a count of one.
 */
#include "support/BoundedChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace brinkvault::testsupport {

std::vector<int> runInBoundedChildren(int count, unsigned seconds, const std::function<int(int)>& body) {
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(seconds); // the default action of SIGALRM ends the child
            int result = 0;
            try {
                result = body(index);
            } catch (...) {
                result = 91;
            }
            ::_exit(result);
        }
        children.push_back(child);
    }
    std::vector<int> statuses;
    for (const pid_t child : children) {
        int status = 0;
        // A fork that failed yields -1 for that index.
        if (child < 0) {
            statuses.push_back(-1);
            continue;
        }
        // Retries when a signal interrupts the wait.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

int runInBoundedChild(unsigned seconds, const std::function<int()>& body) {
    return runInBoundedChildren(1, seconds, [&](int) { return body(); }).front();
}

} // namespace brinkvault::testsupport
