#include "support/BoundedChild.h"

#include <sys/wait.h>
#include <unistd.h>

namespace brinkvault::testsupport {

int runInBoundedChild(unsigned seconds, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds); // the default action of SIGALRM ends the child
        int result = 0;
        try {
            result = body();
        } catch (...) {
            result = 91;
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace brinkvault::testsupport
