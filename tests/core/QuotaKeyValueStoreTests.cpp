/*
 * Exercises the in-memory key-value store only through the QuotaKeyValueStore interface, together
 * with the error value raised when synchronizing fails.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/QuotaKeyValueStore.h"

namespace quota_key_value_store_tests {

using namespace brinkvault;

TEST(QuotaKeyValueStoreTests, FakeServesThroughTheInterface) {
    const std::shared_ptr<QuotaKeyValueStore> store = std::make_shared<platform::InMemoryKeyValueStore>();
    EXPECT_TRUE(store->allKeys().empty());
    EXPECT_FALSE(store->data("quota_snapshot_v1").has_value());

    // A second setData on the same key replaces the first, and allKeys lists that key once.
    store->setData(platform::dataFromString("one"), "quota_snapshot_v1");
    store->setData(platform::dataFromString("two"), "quota_snapshot_v1");
    EXPECT_EQ(store->data("quota_snapshot_v1"), platform::dataFromString("two"));
    EXPECT_EQ(store->allKeys(), std::vector<std::string>{"quota_snapshot_v1"});
    EXPECT_TRUE(store->synchronize());

    store->removeObject("quota_snapshot_v1");
    EXPECT_TRUE(store->allKeys().empty());
}

TEST(QuotaKeyValueStoreErrorTests, DescriptionAndEquality) {
    const auto error = QuotaKeyValueStoreError::synchronizeFailed("snapshot publish");
    EXPECT_EQ(error.description(), "NSUbiquitousKeyValueStore synchronize returned false for snapshot publish.");
    EXPECT_EQ(error.context(), "snapshot publish");
    EXPECT_EQ(error.kind(), QuotaKeyValueStoreError::Kind::synchronizeFailed);
    // Equality looks at kind and context, so the same kind with another context is unequal.
    EXPECT_EQ(error, QuotaKeyValueStoreError::synchronizeFailed("snapshot publish"));
    EXPECT_FALSE(error == QuotaKeyValueStoreError::synchronizeFailed("preferences"));
}

}  // namespace quota_key_value_store_tests
