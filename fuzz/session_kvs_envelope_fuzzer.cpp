// Feeds arbitrary key-value values through the catalog, patch and transcript envelope
// loads, then imports every envelope that decodes into a scratch container: each load
// gives a value, nothing or an error, and no import writes outside the transcript folder.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/QuotaSyncConfiguration.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "sessions/QuotaSessionStore.h"

namespace {

const std::filesystem::path& fuzzRoot() {
    static const std::filesystem::path root = [] {
        auto path = brinkvault::platform::FileSystem::temporaryDirectory() /
                    ("session-kvs-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "container");
        return path;
    }();
    return root;
}

// Anything but the transcript folder inside the container, or anything beside the
// container, is a write that escaped.
bool onlyTranscriptsWritten(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.path().filename() != "container") return false;
    for (const auto& entry : std::filesystem::directory_iterator(root / "container"))
        if (entry.path().filename() != brinkvault::QuotaSessionStore::transcriptDirectoryName) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using brinkvault::QuotaSessionStore;
    const brinkvault::platform::Data value(data, data + size);
    const brinkvault::QuotaSyncConfiguration configuration;
    auto memory = std::make_shared<brinkvault::platform::InMemoryKeyValueStore>(
        std::map<std::string, brinkvault::platform::Data>{{configuration.ubiquitousSessionCatalogKey, value},
                                                          {configuration.ubiquitousSessionCatalogPatchKey, value},
                                                          {configuration.ubiquitousSessionTranscriptKey, value}});
    brinkvault::platform::AccountKeyValueStore::setDefaultStore(memory);

    const auto& root = fuzzRoot();
    const QuotaSessionStore store(configuration, root / "container");
    try {
        (void)store.loadCatalogFromUbiquitousStore("fuzz");
    } catch (...) {
    }
    (void)store.loadCatalogPatchFromUbiquitousStore("fuzz");
    try {
        const auto envelope = store.loadTranscriptEnvelopeFromUbiquitousStore("fuzz");
        try {
            store.importTranscriptEnvelope(envelope);
        } catch (...) {
        }
    } catch (...) {
    }
    if (!onlyTranscriptsWritten(root)) std::abort();
    std::filesystem::remove_all(root / "container" / QuotaSessionStore::transcriptDirectoryName);
    return 0;
}
