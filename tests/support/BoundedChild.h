#pragma once
// Runs a piece of a test in a forked child that is killed after a deadline, so a read
// that would block forever (a FIFO, a device) fails the test instead of hanging the suite.

#include <functional>

namespace brinkvault::testsupport {

// The child's exit status: `body`'s result, 91 when it threw, 128 + the signal when it
// was killed (SIGALRM, 142, once `seconds` have passed).
int runInBoundedChild(unsigned seconds, const std::function<int()>& body);

inline constexpr int boundedChildTimedOut = 128 + 14;

} // namespace brinkvault::testsupport
