#pragma once
// A session catalog store in a fresh device home under a manual clock, with a second
// connection to its file for looking at (or tampering with) the rows, and the helpers
// the catalog store tests share.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/SessionTestSupport.h"

namespace brinkvault::testsupport {

// Seconds since 1970 at which the fixture's clock starts.
inline constexpr double catalogClockStart1970 = 1736000000.0;

inline platform::Date at1970(double seconds) { return platform::Date::fromTimeIntervalSince1970(seconds); }

// The text of the store error that `operation` throws, "no failure" when it throws none.
inline std::string errorText(const std::function<void()>& operation,
                             QuotaSessionCatalogStoreError::Kind expectedKind =
                                 QuotaSessionCatalogStoreError::Kind::sqliteFailure) {
    try {
        operation();
    } catch (const QuotaSessionCatalogStoreError& error) {
        EXPECT_EQ(error.kind(), expectedKind) << error.text();
        return error.text();
    }
    return "no failure";
}

inline QuotaSessionDescriptor descriptorOf(std::string id, std::string sourceID,
                                           std::optional<platform::Date> endedAt = std::nullopt) {
    QuotaSessionDescriptor descriptor = sessionDescriptor(std::move(id), endedAt);
    descriptor.sourceID = std::move(sourceID);
    return descriptor;
}

inline std::vector<std::string> ids(const std::vector<QuotaSessionDescriptor>& descriptors) {
    std::vector<std::string> result;
    for (const auto& descriptor : descriptors) result.push_back(descriptor.id);
    return result;
}

// An INSERT copying the descriptor rows that `where` selects as another program might
// write them: with the source, id and provider columns that the SQL expressions give, and
// every other column, the blob included, unchanged.
inline std::string copiedDescriptorRows(const std::string& source, const std::string& id,
                                        const std::string& provider, const std::string& where = "1") {
    const std::string unchanged = "provider_name, project_path, title, started_at, ended_at, message_count, "
                                  "prompt_count, total_tokens, sync_mode, inserted_at, updated_at, descriptor_data, "
                                  "descriptor_encoding";
    return "INSERT INTO session_descriptors (id, source_id, provider_id, " + unchanged + ")\nSELECT " + id + ", " +
           source + ", " + provider + ", " + unchanged + "\nFROM session_descriptors\nWHERE " + where;
}

class CatalogStoreFixture : public ::testing::Test {
protected:
    TemporaryHome home;
    platform::ScopedManualClock clock{at1970(catalogClockStart1970)};
    QuotaSyncConfiguration configuration;
    QuotaSessionCatalogStore store{configuration};
    std::filesystem::path file = store.databaseURL();

    platform::sqlite::Connection side() { return openRaw(file); }
    double real(const std::string& sql) {
        auto connection = side();
        auto statement = connection.prepare(sql);
        statement.step();
        return statement.columnDouble(0);
    }
};

} // namespace brinkvault::testsupport
