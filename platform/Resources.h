#pragma once
// Where the installed resources (string tables, catalogs, vocabularies, Info.plist) live.

#include <filesystem>

namespace brinkvault::platform {

// BRINKVAULT_RESOURCES_DIR when set, else the resources folder of the source tree.
std::filesystem::path resourcesDirectory();

} // namespace brinkvault::platform
