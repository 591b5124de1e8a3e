#pragma once
// The process's launch arguments and environment, captured together once so later reads
// see the values of launch time.

#include <map>
#include <string>
#include <vector>

namespace brinkvault {

namespace QuotaProcessLaunchSnapshot {

// Captured on the first call of any of these three (thread-safe), never refreshed. A
// capture whose read of the command line failed (platform::ProcessInfo::arguments) throws
// that error and keeps nothing: the next call captures again.
const std::vector<std::string>& arguments();
const std::map<std::string, std::string>& environment();
void prime();

} // namespace QuotaProcessLaunchSnapshot

struct QuotaProcessLaunchContext {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
};

} // namespace brinkvault
