// Feeds arbitrary bytes to the same-account ledgers and epoch readers: as the push-outbox,
// engine-shadow and mirror files read through load(), and as the three cloud epoch values.
// Every read must end in a value (never a crash), and what loads must survive a write;
// a mirror that loads is written, read back and written again to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "FuzzScratchFolder.h"
#include "SessionRecordFuzzing.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

namespace {

namespace bv = brinkvault;

// The mirror file as load() reads it; what loads must be saved and read back unchanged.
void checkMirrorFile(const std::filesystem::path& base, std::span<const std::uint8_t> bytes) {
    const bv::QuotaSameAccountSyncV2MirrorStore mirror(bv::QuotaSyncConfiguration(),
                                                      bv::platform::FileManager::defaultManager(), base);
    bv::platform::FileSystem::writeAtomically(mirror.metadataURL(), bytes, 0600, bv::platform::FileSystem::Flush::none);
    const auto loaded = mirror.load();
    if (!loaded) return;
    try {
        mirror.save(*loaded);
    } catch (const bv::Error&) {
        return; // a date the file form cannot hold: a clean failure
    }
    if (mirror.load() != loaded) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto base = bv::fuzzing::scratchFolder("bv-ledger-fuzz");
    const bv::QuotaSyncConfiguration configuration;
    const auto fileManager = bv::platform::FileManager::defaultManager();

    const bv::QuotaSameAccountSyncV2PushOutboxStore outbox(configuration, fileManager, base);
    bv::platform::FileSystem::writeAtomically(outbox.stateURL(), bytes, 0600, bv::platform::FileSystem::Flush::none);
    (void)outbox.load();

    const bv::QuotaSameAccountSyncV2EngineShadowStore shadow(configuration, fileManager, base);
    bv::platform::FileSystem::writeAtomically(shadow.stateURL(), bytes, 0600, bv::platform::FileSystem::Flush::none);
    (void)shadow.load();
    (void)shadow.loadStateSerialization();
    (void)shadow.loadPendingRecordZoneChanges(std::nullopt);

    bv::fuzzing::checkRecordRoundTrip<bv::QuotaSameAccountSyncV2PushOutboxState>(text);
    bv::fuzzing::checkRecordRoundTrip<bv::QuotaSameAccountSyncV2EngineShadowState>(text);

    checkMirrorFile(base, bytes);
    bv::fuzzing::checkRecordRoundTrip<bv::QuotaSameAccountSyncV2MirrorMetadata>(text);

    bv::platform::InMemoryKeyValueStore cloud;
    namespace V2 = bv::QuotaSameAccountSyncV2;
    for (const char* key : {V2::Key::cloudSyncEpoch, V2::Key::cloudSchemaVersion, V2::Key::cloudResetAt}) {
        cloud.setData(bv::platform::Data(bytes.begin(), bytes.end()), key);
    }
    (void)V2::cloudEpoch(cloud);
    if (const auto version = V2::cloudSchemaVersion(cloud); version && *version <= 0) __builtin_trap();
    (void)V2::cloudResetAt(cloud);
    (void)V2::ensureBootstrapped(nullptr, &cloud, bv::platform::Date(0), "00000000-0000-0000-0000-000000000000");
    return 0;
}
