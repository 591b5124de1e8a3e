#pragma once
// Where this device's files live, where the stand-in cloud lives, and which account
// this device is signed into. Read from the environment at every call, so tests can
// point each at a temporary directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brinkvault::platform::DeviceHome {

// BRINKVAULT_HOME, else $XDG_DATA_HOME/brinkvault, else ~/.local/share/brinkvault.
std::filesystem::path home();

// BRINKVAULT_CLOUD_HOME, else home()/Cloud.
std::filesystem::path cloudHome();

// BRINKVAULT_ACCOUNT, "local" when unset; an empty value means signed out (no value).
// The name is given as set, reserved or not: what reads it as an account checks it
// (isReservedAccountName, accountProblem).
std::optional<std::string> account();

// True for the names the stand-in cloud keeps for itself, which no device can be
// signed into: every name that starts with "__" (the developer identity
// "__developer__", the zone owner "__defaultOwner__", and any later one).
constexpr bool isReservedAccountName(std::string_view name) { return name.starts_with("__"); }

// Why `account` cannot be signed into, for an error message: it names the variable and
// the name, and says what to do.
std::string reservedAccountNameMessage(const std::string& account);

// Why BRINKVAULT_ACCOUNT cannot be used as this device's account (a reserved name, or
// one that cannot name a folder of the cloud home); none when it can, or when it is
// empty (signed out). Programs check it at start-up and refuse to run.
std::optional<std::string> accountProblem();

// cloudHome()/accounts/<account>; no value for a name that could leave that folder
// (blank, "/", "\\", NUL, "." or "..").
std::optional<std::filesystem::path> accountDirectory(const std::string& account);

// True when `name` can be used as one path component: not blank, no "/", "\\" or NUL,
// not "." or "..".
bool isSafePathComponent(const std::string& name);

} // namespace brinkvault::platform::DeviceHome
