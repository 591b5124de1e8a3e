#pragma once
// Fails chosen reads of one file for its life, as an I/O error would: of the later reads
// of `path` (platform::FileSystem::readFile, or contentsOfDirectory for a folder), the
// first `skipped` go through and the `failing` after them fail. For tests of a check that
// reads a file and a later read of the same file that fails; the end of the object
// disarms what is left.

#include <filesystem>

#include "platform/FileSystem.h"

namespace brinkvault::testsupport {

class FailingFileReads {
public:
    FailingFileReads(const std::filesystem::path& path, int skipped, int failing) {
        platform::FileSystem::failReadsForTesting(path, skipped, failing);
    }
    ~FailingFileReads() { platform::FileSystem::failReadsForTesting({}, 0, 0); }
    FailingFileReads(const FailingFileReads&) = delete;
    FailingFileReads& operator=(const FailingFileReads&) = delete;

    // Faults not yet used.
    int pending() const { return platform::FileSystem::pendingReadFaultsForTesting(); }
};

} // namespace brinkvault::testsupport
