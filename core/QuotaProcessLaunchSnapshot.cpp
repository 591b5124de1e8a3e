#include "core/QuotaProcessLaunchSnapshot.h"

#include "platform/ProcessInfo.h"

namespace brinkvault::QuotaProcessLaunchSnapshot {

namespace {

const QuotaProcessLaunchContext& captured() {
    // A command line whose read failed throws out of the initialisation, so nothing is
    // kept and the next call captures again.
    static const QuotaProcessLaunchContext launch{platform::ProcessInfo::arguments(),
                                                  platform::ProcessInfo::environment()};
    return launch;
}

} // namespace

const std::vector<std::string>& arguments() { return captured().arguments; }

const std::map<std::string, std::string>& environment() { return captured().environment; }

void prime() { captured(); }

} // namespace brinkvault::QuotaProcessLaunchSnapshot
