#pragma once
// How stores and services reach the iCloud key-value store: they are handed this
// interface as a parameter; the platform's account key-value store and its in-memory fake
// implement it. One definition lives in platform so that both
// implementations derive from it directly; this name is the system's view of it.

#include "core/QuotaKeyValueStoreError.h"
#include "platform/KeyValueStore.h"

namespace brinkvault {

// data(key), setData(data, key), removeObject(key), allKeys(), synchronize().
using QuotaKeyValueStore = platform::KeyValueStore;

} // namespace brinkvault
