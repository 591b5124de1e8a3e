/*
 * Returns a non-empty BRINKVAULT_RESOURCES_DIR from the environment, else the BV_RESOURCES_DIR
 * macro.
 */
#include "platform/Resources.h"

#include <cstdlib>

namespace brinkvault::platform {

std::filesystem::path resourcesDirectory() {
    // An empty value counts as unset.
    if (const char* override = std::getenv("BRINKVAULT_RESOURCES_DIR"); override != nullptr && *override != '\0') {
        return override;
    }
    return BV_RESOURCES_DIR;
}

} // namespace brinkvault::platform
