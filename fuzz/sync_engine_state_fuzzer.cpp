// Feeds arbitrary bytes to the sync engine's saved-state readers: as the engine-state
// serialization of the engine-shadow file (which other processes write) read through the
// store, and as the engine's own state payload. Every read must end in an engine (a state
// that does not decode starts fresh), and a restored state never lists a change twice.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/SyncEngine.h"
#include "FuzzScratchFolder.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"

namespace {

namespace bv = brinkvault;
namespace ck = brinkvault::platform::cloudkit;

// Never asked anything: the engine is built with automatic sync off and never run.
class SilentDelegate final : public ck::SyncEngineDelegate {
public:
    void handleEvent(const ck::SyncEngineEvent&, ck::SyncEngine&) override {}
    std::optional<ck::RecordZoneChangeBatch> nextRecordZoneChangeBatch(const ck::SendChangesContext&,
                                                                       ck::SyncEngine&) override {
        return std::nullopt;
    }
};

void checkRestoredEngine(const ck::Database& database, std::optional<ck::SyncEngineStateSerialization> serialization) {
    ck::SyncEngineConfiguration configuration(database, std::move(serialization), std::make_shared<SilentDelegate>());
    configuration.automaticallySync = false;
    const ck::SyncEngine engine(std::move(configuration));
    const auto pending = engine.state().pendingRecordZoneChanges();
    for (auto change = pending.begin(); change != pending.end(); ++change) {
        if (std::find(std::next(change), pending.end(), *change) != pending.end()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto base = bv::fuzzing::scratchFolder("bv-sync-engine-state-fuzz");
    static const ck::Database database =
        ck::Container("iCloud.org.brinkvault.fuzz", ck::ServiceEnvironment{base / "Cloud", "fuzz"})
            .privateCloudDatabase();

    // The serialization as the shadow file holds it.
    const bv::QuotaSameAccountSyncV2EngineShadowStore shadow(bv::QuotaSyncConfiguration(),
                                                            bv::platform::FileManager::defaultManager(), base);
    auto state = bv::QuotaSameAccountSyncV2EngineShadowState::empty(bv::platform::Date(0));
    state.ckSyncEngineStateSerializationData = bv::platform::Data(bytes.begin(), bytes.end());
    bv::QuotaSameAccountSyncV2EngineShadowStore(shadow).save(state);
    checkRestoredEngine(database, shadow.loadStateSerialization());

    // The engine's own payload, whatever wrapped it.
    checkRestoredEngine(database, ck::SyncEngineStateSerialization{bv::platform::Data(bytes.begin(), bytes.end())});
    return 0;
}
