#pragma once
// Where this device's files live, where the stand-in cloud lives, and which account
// this device is signed into. Read from the environment at every call, so tests can
// point each at a temporary directory.

#include <filesystem>
#include <optional>
#include <string>

namespace brinkvault::platform::DeviceHome {

// BRINKVAULT_HOME, else $XDG_DATA_HOME/brinkvault, else ~/.local/share/brinkvault.
std::filesystem::path home();

// BRINKVAULT_CLOUD_HOME, else home()/Cloud.
std::filesystem::path cloudHome();

// BRINKVAULT_ACCOUNT, "local" when unset; an empty value means signed out (no value).
std::optional<std::string> account();

// cloudHome()/accounts/<account>; no value for a name that could leave that folder
// (blank, "/", "\\", NUL, "." or "..").
std::optional<std::filesystem::path> accountDirectory(const std::string& account);

// True when `name` can be used as one path component: not blank, no "/", "\\" or NUL,
// not "." or "..".
bool isSafePathComponent(const std::string& name);

} // namespace brinkvault::platform::DeviceHome
