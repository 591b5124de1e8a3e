// Feeds arbitrary bytes to the decoders of files that other programs can put in the
// container: the import checkpoint catalog, an archive source manifest and a provider's
// render metadata.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SessionRecordFuzzing.h"
#include "sessions/QuotaSessionArchiveManifest.h"
#include "sessions/QuotaSessionImportCheckpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    brinkvault::fuzzing::checkRecordRoundTrip<brinkvault::QuotaSessionImportCheckpointCatalog>(input);
    brinkvault::fuzzing::checkRecordRoundTrip<brinkvault::QuotaSessionArchiveSourceManifest>(input);
    brinkvault::fuzzing::checkRecordRoundTrip<brinkvault::QuotaSessionArchiveRenderMetadata>(input);
    return 0;
}
