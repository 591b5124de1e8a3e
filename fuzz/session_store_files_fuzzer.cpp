// Puts arbitrary bytes where the session store keeps its catalog file, a manifest and a
// shard, then runs every load: each must give a value or nothing, never crash or hang.
// Input: the catalog file; up to the first NUL byte it is also the manifest, after it
// the shard (the whole input when there is no NUL).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionStore.h"

namespace {

const std::filesystem::path& fuzzContainer() {
    static const std::filesystem::path container = [] {
        auto path = brinkvault::platform::FileSystem::temporaryDirectory() /
                    ("session-store-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "quota-session-transcripts" / "mac" / "s" / "shards");
        return path;
    }();
    return container;
}

void put(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    brinkvault::platform::FileSystem::writeAtomically(path, bytes, 0600, brinkvault::platform::FileSystem::Flush::none);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using brinkvault::QuotaSessionStore;
    const std::span<const std::uint8_t> input(data, size);
    std::size_t separator = 0;
    while (separator < size && data[separator] != 0) ++separator;
    const auto manifest = input.first(separator);
    const auto shard = separator < size ? input.subspan(separator + 1) : input;

    const auto& container = fuzzContainer();
    const auto session = container / "quota-session-transcripts" / "mac" / "s";
    put(container / QuotaSessionStore::defaultCatalogFilename, input);
    put(session / QuotaSessionStore::transcriptManifestFilename, manifest);
    put(session / "shards" / "shard-00001.json", shard);
    put(container / "quota-session-transcripts" / "mac" / "plain.json", input);

    const QuotaSessionStore store(brinkvault::QuotaSyncConfiguration{}, container);
    (void)store.loadCatalog();
    (void)store.catalogSubset("mac", "claude");
    if (auto transcript = store.loadTranscript("mac", "s")) (void)QuotaSessionStore::summarizeTranscript(*transcript);
    (void)store.loadTranscriptSummary("mac", "s");
    (void)store.loadTranscriptSummary("mac", "plain");
    (void)store.transcriptCountsBySourceID();
    return 0;
}
