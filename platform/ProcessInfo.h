#pragma once
// The running process: launch arguments, environment, host name, operating-system
// version, process identifier and a text unique to this process and moment.
// Thread-safe.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brinkvault::platform {

class ProcessInfo {
public:
    ProcessInfo() = delete;

    // The host program's main() hands its arguments over first thing; tests may replace
    // them. Until then, arguments() reads the process's command line, and throws the
    // FileError of a read that failed for a reason that may pass (an I/O error, no
    // descriptor or memory left); without /proc there are none.
    static void setArguments(int argc, const char* const* argv);
    static void setArguments(std::vector<std::string> arguments);
    // The launch arguments, program name first.
    static std::vector<std::string> arguments();

    // The environment at the moment of the call.
    static std::map<std::string, std::string> environment();
    static std::optional<std::string> environmentValue(const std::string& name);

    static std::string hostName();
    // As uname reports it, e.g. "Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1".
    static std::string operatingSystemVersionString();
    static int processIdentifier();
    // A new text on every call, unique across processes and time: a random UUID
    // (upper-case) followed by "-", the process identifier and "-" and a per-process
    // counter, both in upper-case hexadecimal.
    static std::string globallyUniqueString();
};

} // namespace brinkvault::platform
