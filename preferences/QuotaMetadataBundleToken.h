#pragma once
// Finds the resources that ship with the library holding this code (the bundle that
// contains the catalog's own code, as opposed to the main program's bundle).

#include <filesystem>

namespace brinkvault {

class QuotaMetadataBundleToken {
public:
    QuotaMetadataBundleToken() = default;

    // The installed resources folder (BRINKVAULT_RESOURCES_DIR when set, else the one
    // the library was built with).
    static std::filesystem::path bundleResourceDirectory();
};

} // namespace brinkvault
