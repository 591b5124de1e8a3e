/*
 * Answers questions about the running process from operating-system calls. Launch arguments live
 * in one mutex-guarded slot: once setArguments has filled it, arguments() returns a copy, and
 * until then each call reads and splits /proc/self/cmdline again. Environment, host name, kernel
 * version and process identifier are read fresh on each call. Unique strings join random bytes
 * from getrandom with the process identifier and a process-wide counter.
 */
#include "platform/ProcessInfo.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/Data.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"

// The POSIX environment array of "NAME=value" texts, ended by a null pointer.
extern char** environ;

namespace brinkvault::platform {
namespace {

// An empty `arguments` means setArguments was never called, which is not the same as having been
// given an empty list.
struct ArgumentState {
    std::mutex mutex;
    std::optional<std::vector<std::string>> arguments;
};

ArgumentState& argumentState() {
    // Allocated and never deleted, so calls made while other static objects are being destroyed at
    // exit still find a live mutex.
    static ArgumentState* const state = new ArgumentState;
    return *state;
}

// The kernel bounds a process's arguments to a few megabytes.
constexpr std::uint64_t maximumCommandLineBytes = 64ull * 1024 * 1024;

// The file holds each argument followed by a NUL, so "ls\0-l\0" splits into "ls" and "-l"; the
// trailing NUL adds no empty entry, an inner "\0\0" yields an empty argument, and a last piece
// without a NUL runs to the end.
std::vector<std::string> commandLineOfThisProcess() {
    Data bytes;
    try {
        bytes = FileSystem::readFile("/proc/self/cmdline", maximumCommandLineBytes);
    } catch (const FileError& error) {
        // Without /proc there is no command line to read: no arguments. A failure that may
        // pass says nothing about them, so it goes to the caller.
        if (!error.isLastingReadFailure()) throw;
        return {};
    }
    const std::string contents(bytes.begin(), bytes.end());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < contents.size()) {
        const auto end = contents.find('\0', start);
        arguments.push_back(contents.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

} // namespace

void ProcessInfo::setArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Stops at argc or at the first null entry, whichever comes first; a null argv gives an empty
    // list, which still counts as set.
    for (int index = 0; index < argc && argv && argv[index]; ++index) arguments.emplace_back(argv[index]);
    setArguments(std::move(arguments));
}

void ProcessInfo::setArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(argumentState().mutex);
    argumentState().arguments = std::move(arguments);
}

// Nothing read from /proc is cached, so each call before setArguments reads the file again,
// outside the lock.
std::vector<std::string> ProcessInfo::arguments() {
    {
        std::lock_guard lock(argumentState().mutex);
        if (argumentState().arguments) return *argumentState().arguments;
    }
    return commandLineOfThisProcess();
}

std::map<std::string, std::string> ProcessInfo::environment() {
    std::map<std::string, std::string> values;
    // Each entry is split at its first '=', so "A=b=c" gives "A" and "b=c"; entries without '='
    // are skipped, and emplace keeps the first of two entries with the same name.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto separator = text.find('=');
        if (separator == std::string::npos) continue;
        values.emplace(text.substr(0, separator), text.substr(separator + 1));
    }
    return values;
}

std::optional<std::string> ProcessInfo::environmentValue(const std::string& name) {
    if (const char* value = ::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

std::string ProcessInfo::hostName() {
    char buffer[256] = {};
    // Passing one byte less than the buffer keeps its last zero, so the result stays terminated
    // even if the name is cut short.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return "localhost";
    return buffer;
}

std::string ProcessInfo::operatingSystemVersionString() {
    struct utsname names {};
    if (::uname(&names) != 0) return "Linux";
    return std::string(names.sysname) + " " + names.release + " " + names.version;
}

int ProcessInfo::processIdentifier() { return static_cast<int>(::getpid()); }

// getrandom may deliver fewer bytes than asked, so the loop keeps requesting the rest; then the
// version and variant bits are set. The 96-byte buffer holds the 36-character UUID, two dashes, up
// to 8 hex digits of identifier and up to 16 of counter. The counter is atomic and
// pre-incremented, so the first call appends 1 and no two calls in one process share a value.
std::string ProcessInfo::globallyUniqueString() {
    static std::atomic<unsigned long long> counter{0};
    unsigned char bytes[16] = {};
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t count = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[96];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X-%X-%llX", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15],
                  static_cast<unsigned>(::getpid()), ++counter);
    return text;
}

} // namespace brinkvault::platform
