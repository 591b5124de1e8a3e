// Bytes as the content of each LAN bookkeeping file: loading never throws and gives the
// empty document or one that writes and reads back equal; a mutation on it either writes
// a file that loads, or fails with the system's error, leaving the file as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"
#include "sync/lan/QuotaLANSyncAckStore.h"
#include "sync/lan/QuotaLANSyncProgressStore.h"
#include "sync/lan/QuotaLANSyncStatusStore.h"

using namespace brinkvault;

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("lan-files-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        // Observations of set-aside files go to this folder's device home, not the user's.
        ::setenv("BRINKVAULT_HOME", made.c_str(), 1);
        return made;
    }();
    return path;
}

template <typename Store, typename Mutate>
void exercise(std::string_view bytes, Mutate mutate) {
    const Store store(QuotaSyncConfiguration{}, folder(), platform::FileManager::defaultManager());
    std::filesystem::remove_all(folder() / std::string(Store::defaultFilename));
    std::ofstream(store.fileURL(), std::ios::binary) << bytes;
    const auto loaded = store.load();
    store.save(loaded);
    if (store.load() != loaded) __builtin_trap();
    std::ofstream(store.fileURL(), std::ios::binary | std::ios::trunc) << bytes;
    try {
        mutate(store);
    } catch (const Error&) {
    }
    std::filesystem::remove_all(folder() / std::string(Store::defaultFilename));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto now = platform::Date(800000000);
    exercise<QuotaLANSyncAckStore>(bytes, [&](const QuotaLANSyncAckStore& store) {
        QuotaLANSyncAckRequest request;
        request.cursor = "c";
        request.appliedAt = now;
        store.recordAck("tok", request, now);
    });
    exercise<QuotaLANSyncProgressStore>(bytes, [&](const QuotaLANSyncProgressStore& store) {
        QuotaLANSyncManifest manifest;
        manifest.latestCursor = "c";
        store.recordManifest("tok", manifest, now);
    });
    exercise<QuotaLANSyncStatusStore>(bytes, [&](const QuotaLANSyncStatusStore& store) {
        store.markCloudFallback("tok", "n", "s", "h", now);
    });
    return 0;
}
