#include "core/QuotaProcessLaunchSnapshot.h"

#include "platform/ProcessInfo.h"

namespace brinkvault::QuotaProcessLaunchSnapshot {

namespace {

const QuotaProcessLaunchContext& captured() {
    static const QuotaProcessLaunchContext launch{platform::ProcessInfo::arguments(),
                                                  platform::ProcessInfo::environment()};
    return launch;
}

} // namespace

const std::vector<std::string>& arguments() { return captured().arguments; }

const std::map<std::string, std::string>& environment() { return captured().environment; }

void prime() { captured(); }

} // namespace brinkvault::QuotaProcessLaunchSnapshot
