#pragma once
// The newest page and the row count of one notify inbox, kept in memory between writes.
// Each value is kept with the read connection's data_version when it was read and the
// cache's generation, which invalidate() bumps: a value answers only while both are
// unchanged, so writes by other processes or stores of the same file, and a write that
// raced the read that filled it, never leave a stale page or count behind.
// Shared by every copy of one store; every member takes the cache's own lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "notify/QuotaNotifyArchiveEntry.h"

namespace brinkvault {

class NotifyInboxPageCache {
public:
    NotifyInboxPageCache() = default;
    NotifyInboxPageCache(const NotifyInboxPageCache&) = delete;
    NotifyInboxPageCache& operator=(const NotifyInboxPageCache&) = delete;

    // Taken before a read starts; a result is stored only if it is still current.
    std::uint64_t generation() const;

    // The first `limit` cached entries when the page was read at `dataVersion` in this
    // generation and holds at least `limit` entries.
    std::optional<std::vector<QuotaNotifyArchiveEntry>> firstPage(std::size_t limit, std::int64_t dataVersion) const;
    std::optional<std::int64_t> count(std::int64_t dataVersion) const;

    // Keep a result read at `dataVersion` when no invalidation happened since `generation`.
    void storeFirstPage(std::vector<QuotaNotifyArchiveEntry> page, std::int64_t dataVersion, std::uint64_t generation);
    void storeCount(std::int64_t count, std::int64_t dataVersion, std::uint64_t generation);

    void invalidate();

private:
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::optional<std::vector<QuotaNotifyArchiveEntry>> firstPage_;
    std::int64_t firstPageDataVersion_ = 0;
    std::optional<std::int64_t> count_;
    std::int64_t countDataVersion_ = 0;
};

} // namespace brinkvault
