/*
 * Works out this device's data folder, the cloud folder and the signed-in account from environment
 * variables read afresh at each call, and checks whether an account name can serve as one folder
 * name. home feeds cloudHome, which accountDirectory extends only after isSafePathComponent
 * accepts the name; accountProblem runs account through the reserved-name check, then the path
 * check.
 */
#include "platform/DeviceHome.h"

#include <cstdlib>

namespace brinkvault::platform::DeviceHome {
namespace {

// Tells an unset variable (no value) apart from one set to empty (an empty string), which account
// relies on.
std::optional<std::string> environment(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

} // namespace

std::filesystem::path home() {
    // An empty BRINKVAULT_HOME or XDG_DATA_HOME counts as unset and falls through to the next
    // choice.
    if (auto value = environment("BRINKVAULT_HOME"); value && !value->empty()) return *value;
    if (auto value = environment("XDG_DATA_HOME"); value && !value->empty()) {
        return std::filesystem::path(*value) / "brinkvault";
    }
    // With HOME unset too, the folder goes under /tmp, e.g. /tmp/.local/share/brinkvault.
    const auto userHome = environment("HOME").value_or("/tmp");
    return std::filesystem::path(userHome) / ".local" / "share" / "brinkvault";
}

std::filesystem::path cloudHome() {
    if (auto value = environment("BRINKVAULT_CLOUD_HOME"); value && !value->empty()) return *value;
    return home() / "Cloud";
}

std::optional<std::string> account() {
    auto value = environment("BRINKVAULT_ACCOUNT");
    // Unset gives the default account "local"; set but empty means signed out, reported as no
    // value.
    if (!value) return std::string("local");
    if (value->empty()) return std::nullopt;
    return value;
}

std::string reservedAccountNameMessage(const std::string& account) {
    return "BRINKVAULT_ACCOUNT \"" + account +
           "\" is reserved for the stand-in cloud service (names starting with \"__\" are); "
           "sign in with another account name";
}

std::optional<std::string> accountProblem() {
    const auto name = account();
    // Signed out is not a problem, so no message.
    if (!name) return std::nullopt;
    if (isReservedAccountName(*name)) return reservedAccountNameMessage(*name);
    if (!isSafePathComponent(*name)) {
        return "BRINKVAULT_ACCOUNT \"" + *name +
               "\" cannot name a folder of the cloud home (blank, \".\", \"..\", or holding \"/\", \"\\\" or NUL); "
               "sign in with another account name";
    }
    return std::nullopt;
}

bool isSafePathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A name made only of spaces, tabs or line breaks counts as blank.
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    // The three-character set is built with an explicit length so the NUL belongs to it; the
    // literal alone would end at that NUL.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::optional<std::filesystem::path> accountDirectory(const std::string& account) {
    if (!isSafePathComponent(account)) return std::nullopt;
    return cloudHome() / "accounts" / account;
}

} // namespace brinkvault::platform::DeviceHome
