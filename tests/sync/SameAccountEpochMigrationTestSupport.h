#pragma once
// The epoch-scoped stores of one device home, as the epoch migration and repair tests
// fill, break and inspect them: the three state files through a file manager the test
// can make fail, the catalog's watermarks and the session file registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/FileManager.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionFileRegistry.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillStateStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"
#include "sync/same_account/QuotaSyncEpochMigration.h"

namespace brinkvault::testsupport {

class EpochScopedStores {
public:
    // The stores of the app group `appGroupID`; broken folders go to `scratch`.
    EpochScopedStores(const char* appGroupID, std::filesystem::path scratch) : scratch_(std::move(scratch)) {
        configuration.appGroupID = appGroupID;
    }

    QuotaSameAccountSyncV2MirrorStore mirrorStore() const { return QuotaSameAccountSyncV2MirrorStore(configuration, fileManager); }
    QuotaSameAccountSyncV2PushOutboxStore pushOutboxStore() const {
        return QuotaSameAccountSyncV2PushOutboxStore(configuration, pushOutboxFileManager);
    }
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore() const {
        return QuotaSameAccountSyncV2EngineShadowStore(configuration, fileManager);
    }
    QuotaSameAccountSyncV2NotifyBackfillStateStore notifyBackfillStateStore() const {
        return QuotaSameAccountSyncV2NotifyBackfillStateStore(configuration, fileManager);
    }
    QuotaSessionCatalogStore catalogStore() const { return QuotaSessionCatalogStore(configuration, catalogFolder_); }
    QuotaSessionFileRegistry fileRegistry() const {
        return QuotaSessionFileRegistry(configuration, std::string(QuotaSessionFileRegistry::defaultFilename),
                                        registryFolder_);
    }

    QuotaSyncEpochMigration migration() const {
        return QuotaSyncEpochMigration(configuration, catalogStore(), fileRegistry(), pushOutboxStore(),
                                       engineShadowStore(), notifyBackfillStateStore(), mirrorStore());
    }

    // One piece of old-epoch state in each of the five stores the cycle clears.
    void seed(const std::string& oldEpoch, platform::Date now) {
        auto outbox = QuotaSameAccountSyncV2PushOutboxState::empty(now);
        QuotaSameAccountSyncV2PushOutboxEntry entry;
        entry.syncEpoch = oldEpoch;
        entry.sourceID = "mac-studio";
        entry.pendingSnapshot = true;
        entry.createdAt = entry.updatedAt = now;
        outbox.pendingEntries.push_back(entry);
        pushOutboxStore().save(outbox);
        engineShadowStore().recordEvent("seeded", now);
        notifyBackfillStateStore().save(QuotaSameAccountSyncV2NotifyBackfillState::empty(now));
        catalogStore().updateWatermark("device-a", "descriptors", 1'700'000'000, 42);
        QuotaSessionFileRegistryEntry file;
        file.path = "/sessions/a.jsonl";
        file.sourceID = "mac-studio";
        file.providerID = "claude";
        file.updatedAt = now;
        fileRegistry().upsert(file);
    }

    bool pushOutboxFileExists() const { return std::filesystem::exists(pushOutboxStore().stateURL()); }
    bool engineShadowFileExists() const { return std::filesystem::exists(engineShadowStore().stateURL()); }
    bool notifyBackfillFileExists() const { return std::filesystem::exists(notifyBackfillStateStore().stateURL()); }
    bool hasWatermark() const {
        return catalogStore().watermark("device-a", "descriptors") != QuotaSessionCatalogStore::Watermark{};
    }
    bool hasRegistryRows() const {
        return !fileRegistry().list(std::nullopt, std::nullopt, std::nullopt).empty();
    }

    void expectFiveStoresCleared() const {
        EXPECT_FALSE(pushOutboxFileExists());
        EXPECT_FALSE(engineShadowFileExists());
        EXPECT_FALSE(notifyBackfillFileExists());
        EXPECT_FALSE(hasWatermark());
        EXPECT_FALSE(hasRegistryRows());
    }

    // A regular file where the catalog's or the registry's folder should be: opening the
    // database then fails.
    void breakCatalog() { catalogFolder_ = blocker("catalog-folder"); }
    void breakFileRegistry() { registryFolder_ = blocker("registry-folder"); }
    void mendFileRegistry() { registryFolder_.reset(); }

    QuotaSyncConfiguration configuration;
    std::shared_ptr<platform::FailingFileManager> fileManager = std::make_shared<platform::FailingFileManager>();
    // The push outbox's own, so that one file step can fail alone.
    std::shared_ptr<platform::FailingFileManager> pushOutboxFileManager = std::make_shared<platform::FailingFileManager>();

private:
    std::filesystem::path blocker(const char* name) const {
        std::filesystem::create_directories(scratch_);
        const auto path = scratch_ / name;
        std::ofstream(path) << "not a folder";
        return path;
    }

    std::filesystem::path scratch_;
    std::optional<std::filesystem::path> catalogFolder_;
    std::optional<std::filesystem::path> registryFolder_;
};

} // namespace brinkvault::testsupport
