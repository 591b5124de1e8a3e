#pragma once
// Fails chosen looks at one item for its life, as an I/O error would: of the later status
// checks of `path` (platform::FileSystem::itemType, fileExists, isDirectory,
// attributesOfItem), the first `skipped` go through and the `failing` after them fail. For
// tests of a write or a removal that must not take a look that failed for "nothing there";
// the end of the object disarms what is left.

#include <filesystem>

#include "platform/FileSystem.h"

namespace brinkvault::testsupport {

class FailingStatusChecks {
public:
    FailingStatusChecks(const std::filesystem::path& path, int skipped, int failing) {
        platform::FileSystem::failStatusChecksForTesting(path, skipped, failing);
    }
    ~FailingStatusChecks() { platform::FileSystem::failStatusChecksForTesting({}, 0, 0); }
    FailingStatusChecks(const FailingStatusChecks&) = delete;
    FailingStatusChecks& operator=(const FailingStatusChecks&) = delete;

    // Faults not yet used.
    int pending() const { return platform::FileSystem::pendingStatusCheckFaultsForTesting(); }
};

} // namespace brinkvault::testsupport
