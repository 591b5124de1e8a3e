// Writes arbitrary bytes into the cloud home's files behind the stores' backs, as a peer
// or any other program could, and reads them back through the stand-in stores: as the
// stored fields of a public mailbox record (fetched, queried by the mailbox service's own query and
// saved over) or of a private record (fetched, queried, fetched as zone changes), and as
// a value of the account's key-value store (read, listed, written beside). The first byte
// picks the file, whether the value is stored as text instead of bytes, and whether it is
// padded to just under, at or just over the store's limit.
// Every read must give a value or the store's own error, never a crash; no store may hand
// back a value over its limit, and a key-value value within the limit must read back as
// stored.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "FuzzScratchFolder.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/StorageCodec.h"
#include "platform/sqlite/SQLite.h"

namespace {

namespace bv = brinkvault;
namespace ck = brinkvault::platform::cloudkit;
using bv::platform::Data;

constexpr const char* containerID = "iCloud.org.brinkvault.fuzz";
constexpr const char* token = "fuzztoken";
const ck::ZoneID privateZone("Z");

struct Fixture {
    std::filesystem::path cloudHome;
    std::optional<ck::BlockingDatabase> publicDatabase;
    std::optional<ck::BlockingDatabase> privateDatabase;
    std::filesystem::path publicFile;
    std::filesystem::path privateFile;
    std::filesystem::path keyValueFile;
};

std::filesystem::path findFile(const std::filesystem::path& root, const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().filename() == name) return entry.path();
    }
    std::abort();
}

ck::Record mailboxRecord() {
    ck::Record record("QuotaBridgeNotifyMailbox", ck::RecordID(std::string(token) + ":notify:e"));
    record.set("pairingToken", token);
    record.set("createdAt", bv::platform::Date(1));
    return record;
}

Fixture& fixture() {
    static Fixture* const made = [] {
        auto* fixture = new Fixture();
        const auto& folder = bv::fuzzing::scratchFolder("cloud-store-files-fuzz");
        fixture->cloudHome = folder / "Cloud";
        ::setenv("BRINKVAULT_HOME", (folder / "device").c_str(), 1);
        ::setenv("BRINKVAULT_CLOUD_HOME", fixture->cloudHome.c_str(), 1);
        ::setenv("BRINKVAULT_ACCOUNT", "fuzz", 1);
        const ck::ServiceEnvironment environment{fixture->cloudHome, std::string("fuzz")};
        fixture->publicDatabase.emplace(ck::Container(containerID, environment).publicCloudDatabase());
        fixture->privateDatabase.emplace(ck::Container(containerID, environment).privateCloudDatabase());
        fixture->publicDatabase->save(mailboxRecord());
        fixture->privateDatabase->saveZone(privateZone);
        ck::Record item("Item", ck::RecordID("r", privateZone));
        item.set("text", "value");
        fixture->privateDatabase->save(item);
        bv::platform::AccountKeyValueStore().setData(bv::platform::dataFromString("seed"), "seed");
        fixture->publicFile = findFile(fixture->cloudHome, "public.sqlite");
        fixture->privateFile = findFile(fixture->cloudHome, "private.sqlite");
        fixture->keyValueFile = *bv::platform::AccountKeyValueStore::databasePath();
        return fixture;
    }();
    return *made;
}

void store(const std::filesystem::path& file, const std::string& sql, const Data& value, bool asText,
           const std::string& name) {
    auto connection = bv::platform::sqlite::Connection::open(file);
    connection.setBusyTimeout(5000);
    auto statement = connection.prepare(sql);
    if (asText) {
        statement.bind(1, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    } else {
        statement.bind(1, std::span<const std::uint8_t>(value));
    }
    statement.bind(2, std::string_view(name));
    statement.step();
}

template <class Call>
void expectStoreError(Call call) {
    try {
        call();
    } catch (const ck::CloudKitError&) {
        // The service's own error for anything it cannot serve.
    }
}

void readRecords(std::size_t storedBytes, bool asText, bool publicFile) {
    Fixture& files = fixture();
    const bool servable = !asText && storedBytes <= ck::Record::maximumRecordSizeBytes;
    if (publicFile) {
        const ck::RecordID recordID(std::string(token) + ":notify:e");
        expectStoreError([&] {
            (void)files.publicDatabase->fetch(recordID);
            if (!servable) std::abort();
        });
        ck::QueryOperation query;
        query.query = ck::Query("QuotaBridgeNotifyMailbox", ck::Predicate::format("pairingToken == %@", {token}),
                                {{"createdAt", false}});
        expectStoreError([&] {
            const auto page = files.publicDatabase->query(query);
            if (!servable && !page.records.empty()) std::abort();
        });
        // A save merges into the stored fields; anything it writes is a record it can serve.
        ck::ModifyRecordsOperation save;
        save.recordsToSave = {mailboxRecord()};
        save.savePolicy = ck::SavePolicy::changedKeys;
        (void)files.publicDatabase->modify(std::move(save));
        expectStoreError([&] { (void)files.publicDatabase->fetch(recordID); });
    } else {
        const ck::RecordID recordID("r", privateZone);
        expectStoreError([&] {
            (void)files.privateDatabase->fetch(recordID);
            if (!servable) std::abort();
        });
        ck::QueryOperation query;
        query.query = ck::Query("Item", ck::Predicate::format("text == %@", {"value"}));
        query.zoneID = privateZone;
        expectStoreError([&] {
            const auto page = files.privateDatabase->query(query);
            if (!servable && !page.records.empty()) std::abort();
        });
        expectStoreError([&] { (void)files.privateDatabase->fetchZoneChanges(privateZone, std::nullopt); });
    }
}

void readKeyValue(const Data& value, bool asText) {
    static bv::platform::AccountKeyValueStore keyValueStore;
    const std::string key = "k";
    const auto read = keyValueStore.data(key);
    const bool fits = !asText && key.size() + value.size() <= bv::platform::AccountKeyValueStore::maximumEntryBytes;
    if (fits != read.has_value()) std::abort();
    if (read && *read != value) std::abort();
    (void)keyValueStore.allKeys();
    keyValueStore.setData(bv::platform::dataFromString("beside"), "beside");
    (void)keyValueStore.synchronize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    Data value(data + 1, data + size);
    const int target = control % 3;
    const bool asText = (control & 0x04) != 0;
    // Rarely, padded around the limit: one byte under, at, or one byte over.
    if ((control & 0xF8) == 0xF8) {
        const std::size_t limit = target == 2 ? bv::platform::AccountKeyValueStore::maximumEntryBytes - 1
                                              : ck::Record::maximumRecordSizeBytes;
        const std::size_t wanted = limit - 1 + (control & 1) + (value.size() % 2);
        if (value.size() < wanted) value.resize(wanted, 0);
    }
    Fixture& files = fixture();
    if (target == 2) {
        store(files.keyValueFile, "INSERT OR REPLACE INTO kvs_entries (key, value) VALUES (?2, ?1)", value, asText, "k");
        readKeyValue(value, asText);
    } else {
        const bool publicFile = target == 0;
        store(publicFile ? files.publicFile : files.privateFile, "UPDATE records SET fields = ?1 WHERE record_name = ?2",
              value, asText, publicFile ? std::string(token) + ":notify:e" : "r");
        readRecords(value.size(), asText, publicFile);
    }
    return 0;
}
