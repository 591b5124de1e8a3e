// Feeds arbitrary bytes to the Dialkite snapshot decoder: it either fails with a system
// error or gives a snapshot that our own coder writes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maintenance/DialkiteSnapshotImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brinkvault;
    try {
        const auto snapshot =
            DialkiteSnapshotImporter::decodeAndNormalize(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)platform::JSONEncoder().encodeToString(snapshot);
    } catch (const Error&) {
    }
    return 0;
}
