#pragma once
// Runs a piece of a test in forked children that are killed after a deadline, so a read
// that would block forever (a FIFO, a device) fails the test instead of hanging the suite,
// and several processes can race on one device home.

#include <functional>
#include <vector>

namespace brinkvault::testsupport {

// The child's exit status: `body`'s result, 91 when it threw, 128 + the signal when it
// was killed (SIGALRM, boundedChildTimedOut, once `seconds` have passed).
int runInBoundedChild(unsigned seconds, const std::function<int()>& body);

// Starts `count` children at once, each running `body(index)`, and gives their statuses
// in index order, as runInBoundedChild does.
std::vector<int> runInBoundedChildren(int count, unsigned seconds, const std::function<int(int)>& body);

inline constexpr int boundedChildTimedOut = 128 + 14;

} // namespace brinkvault::testsupport
