#include "support/BoundedChild.h"

#include "support/ChildProcess.h"

namespace brinkvault::testsupport {

int runInBoundedChild(unsigned seconds, const std::function<int()>& body) {
    return ChildProcess(body, seconds).wait();
}

} // namespace brinkvault::testsupport
