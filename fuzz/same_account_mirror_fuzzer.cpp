// Feeds arbitrary bytes to the same-account mirror file: as the file that load() reads,
// and as a document decoded and written again. Every read must end in a value or none
// (never a crash); what loads must be written, read back and written to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "SessionRecordFuzzing.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"

namespace {

namespace bv = brinkvault;

// One private scratch folder per fuzzing process, as the store's base directory.
const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-mirror-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        return std::filesystem::path(made);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bv::QuotaSyncConfiguration configuration;
    const bv::QuotaSameAccountSyncV2MirrorStore store(configuration, bv::platform::FileManager::defaultManager(),
                                                     scratchFolder());
    bv::platform::FileSystem::writeAtomically(store.metadataURL(), bytes, 0600, bv::platform::FileSystem::Flush::none);
    if (const auto loaded = store.load()) {
        try {
            store.save(*loaded);
        } catch (const bv::Error&) {
            return 0; // a date the file form cannot hold: a clean failure
        }
        const auto again = store.load();
        if (!again) __builtin_trap();
        store.save(*again);
        if (store.load() != again || *again != *loaded) __builtin_trap();
    }
    bv::fuzzing::checkRecordRoundTrip<bv::QuotaSameAccountSyncV2MirrorMetadata>(text);
    return 0;
}
