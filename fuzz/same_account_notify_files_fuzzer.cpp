// Feeds arbitrary bytes to the notify outbox and notify backfill files as load() reads
// them: every read ends in a value (never a crash), the outbox's own reads (pending
// entries, expiry) never fail on what loads, and a state that loads survives a write.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "FuzzScratchFolder.h"
#include "SessionRecordFuzzing.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillStateStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"

namespace bv = brinkvault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto base = bv::fuzzing::scratchFolder("bv-notify-fuzz");
    const bv::QuotaSyncConfiguration configuration;
    const auto fileManager = bv::platform::FileManager::defaultManager();
    const auto now = bv::platform::Date::fromTimeIntervalSince1970(1772359200);

    bv::QuotaSameAccountSyncV2NotifyOutboxStore outbox(configuration, fileManager, base);
    bv::platform::FileSystem::writeAtomically(outbox.stateURL(), bytes, 0600, bv::platform::FileSystem::Flush::none);
    const auto loaded = outbox.load();
    for (const auto& entry : loaded.pendingEntries) (void)outbox.pendingEntries(entry.syncEpoch, 1000);
    try {
        const auto pruned = outbox.pruneExpired(now, now);
        if (pruned.pendingEntryCount() > loaded.pendingEntryCount()) __builtin_trap();
    } catch (const bv::Error&) {
        // a date the file form cannot hold: a clean failure
    }

    bv::QuotaSameAccountSyncV2NotifyBackfillStateStore backfill(configuration, fileManager, base);
    bv::platform::FileSystem::writeAtomically(backfill.stateURL(), bytes, 0600, bv::platform::FileSystem::Flush::none);
    (void)backfill.load();
    try {
        (void)backfill.recordRun(bv::QuotaSameAccountSyncV2NotifyBackfillRunReport{1, 1, 0, 0, std::nullopt, 0.5}, now);
    } catch (const bv::Error&) {
    }

    bv::fuzzing::checkRecordRoundTrip<bv::QuotaSameAccountSyncV2NotifyOutboxState>(text);
    bv::fuzzing::checkRecordRoundTrip<bv::QuotaSameAccountSyncV2NotifyBackfillState>(text);
    return 0;
}
