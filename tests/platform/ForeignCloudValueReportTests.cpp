// Foreign cloud values (platform/ForeignCloudValue.h) are reported once each: a key-value
// entry over the store's limit however often it is read, and a CloudKit record over the
// save limit, named by a digest of its name since record names can carry pairing tokens.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/Crypto.h"
#include "platform/ForeignCloudValue.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/StorageCodec.h"
#include "platform/sqlite/SQLite.h"
#include "support/TemporaryHome.h"

namespace brinkvault::platform {
namespace foreign_cloud_value_report_tests {

namespace ck = cloudkit;

// Collects reports for the test's life; no reporter after it.
class ReportCollector {
public:
    ReportCollector() {
        ForeignCloudValues::setReporter([this](const ForeignCloudValue& value) {
            std::lock_guard lock(mutex_);
            reports_.push_back(value);
        });
    }
    ~ReportCollector() { ForeignCloudValues::setReporter(nullptr); }
    std::vector<ForeignCloudValue> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    std::mutex mutex_;
    std::vector<ForeignCloudValue> reports_;
};

void execute(const std::filesystem::path& file, const std::string& sql, std::span<const std::uint8_t> blob = {}) {
    auto connection = sqlite::Connection::open(file);
    connection.setBusyTimeout(5000);
    auto statement = connection.prepare(sql);
    if (!blob.empty()) statement.bind(1, blob);
    statement.step();
}

TEST(ForeignCloudValueReportTests, EachForeignValueIsReportedOnce) {
    testsupport::TemporaryHome home;
    ReportCollector collector;
    AccountKeyValueStore store;
    store.setData(dataFromString("kept"), "small");
    const auto kvsFile = *AccountKeyValueStore::databasePath();
    execute(kvsFile, "INSERT INTO kvs_entries (key, value) VALUES ('over', zeroblob(1048577))");
    execute(kvsFile, "INSERT INTO kvs_entries (key, value) VALUES ('text', 'not bytes')");
    for (int read = 0; read < 3; ++read) {
        (void)store.data("over");
        (void)store.allKeys();
        (void)store.data("text");
        (void)store.data("small");
    }
    const auto keyValueReports = collector.reports();
    ASSERT_EQ(keyValueReports.size(), 2u);
    EXPECT_EQ(keyValueReports[0], (ForeignCloudValue{ForeignCloudValue::Store::keyValue, "over", 1048577, 1048576}));
    EXPECT_EQ(keyValueReports[1], (ForeignCloudValue{ForeignCloudValue::Store::keyValue, "text", -1, 1048576}));

    // A CloudKit record: the report names a digest, never the record.
    const ck::BlockingDatabase database(
        ck::Container("iCloud.org.brinkvault.tests", ck::ServiceEnvironment{home.cloudPath(), std::string("alice")})
            .publicCloudDatabase());
    const std::string name = "secret-token:notify:e1";
    database.save(ck::Record("QuotaBridgeNotifyMailbox", ck::RecordID(name)));
    std::filesystem::path serverFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.cloudPath())) {
        if (entry.path().filename() == "public.sqlite") serverFile = entry.path();
    }
    const Data fields = ck::storage::encodeFields({{"padding", ck::FieldValue(Data(ck::Record::maximumRecordSizeBytes, 1))}});
    execute(serverFile, "UPDATE records SET fields = ?1", fields);
    for (int read = 0; read < 3; ++read) EXPECT_THROW(database.fetch(ck::RecordID(name)), ck::CloudKitError);
    const auto reports = collector.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2], (ForeignCloudValue{ForeignCloudValue::Store::cloudKit, sha256Hex(name).substr(0, 12),
                                             static_cast<std::int64_t>(fields.size()), 1048576}));

    // A new reporter hears of each value again, once.
    ReportCollector again;
    (void)store.data("over");
    (void)store.data("over");
    EXPECT_EQ(again.reports().size(), 1u);
}

}  // namespace foreign_cloud_value_report_tests
} // namespace brinkvault::platform
