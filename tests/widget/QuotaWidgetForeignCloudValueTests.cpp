// A value in the account's key-value store larger than the store
// accepts can only have been left by something writing the cloud home. The widget reads
// no more than the limit of it, shows the timeline as without it, and the process
// records one observation per such value, however often the widgets read it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/ForeignCloudValueObservations.h"
#include "core/QuotaSyncDefaults.h"
#include "platform/KeyValueStore.h"
#include "platform/sqlite/SQLite.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"
#include "calendar/BrinkvaultQuotaWidgetBundle.h"

namespace quota_widget_foreign_cloud_value_tests {

using namespace brinkvault;

struct HostRun {
    int code;
    std::string out;
};

HostRun runHost(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    const int code = host.run(arguments, out, err);
    return {code, out.str()};
}

TEST(QuotaWidgetForeignCloudValueTests, AValueOverTheLimitIsAbsentAndObservedOnce) {
    testsupport::TemporaryHome home;
    testsupport::ObservationCapture capture;
    observeForeignCloudValues(QuotaSyncDefaults::shared());
    const std::vector<std::string> timeline = {"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", "small", "--fresh"};
    const HostRun before = runHost(timeline);
    ASSERT_EQ(before.code, 0);

    // The snapshot and preferences keys the widget reads, one byte over the limit each.
    const auto configuration = QuotaSyncDefaults::shared();
    platform::AccountKeyValueStore store;
    store.setData(platform::dataFromString("x"), "seed");
    {
        auto connection = platform::sqlite::Connection::open(*platform::AccountKeyValueStore::databasePath());
        connection.setBusyTimeout(5000);
        for (const std::string& key : {configuration.ubiquitousStoreKey, configuration.ubiquitousPreferencesKey}) {
            auto statement = connection.prepare("INSERT INTO kvs_entries (key, value) VALUES (?1, zeroblob(?2))");
            statement.bind(1, key).bind(2, platform::AccountKeyValueStore::maximumEntryBytes - key.size() + 1);
            statement.step();
        }
    }
    for (int run = 0; run < 3; ++run) {
        const HostRun after = runHost(timeline);
        ASSERT_EQ(after.code, 0);
        EXPECT_FALSE(after.out.empty());
    }
    std::vector<std::string> keys;
    for (const auto& observation : capture.observations()) {
        if (observation.component != foreignCloudValueComponent) continue;
        EXPECT_EQ(observation.action, foreignCloudValueAction);
        EXPECT_EQ(observation.caller, "kvs");
        EXPECT_EQ(observation.detail("store"), "kvs");
        EXPECT_EQ(observation.detail("limitBytes"), "1048576");
        keys.push_back(observation.detail("key"));
        EXPECT_EQ(observation.bytes, std::int64_t(platform::AccountKeyValueStore::maximumEntryBytes -
                                                  observation.detail("key").size() + 1));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{configuration.ubiquitousPreferencesKey, configuration.ubiquitousStoreKey}));
}

}  // namespace quota_widget_foreign_cloud_value_tests
