/*
 * Answers the inbox's cached newest page and row count only while the caller's data_version
 * matches the one each was read at. A reader takes generation() before reading and passes it back
 * when storing. invalidate() bumps the generation and drops both values, so a store from a read
 * that raced a write is discarded and cannot bring stale data back.
 */
#include "notify/NotifyInboxPageCache.h"

#include <utility>

namespace brinkvault {

std::uint64_t NotifyInboxPageCache::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

std::optional<std::vector<QuotaNotifyArchiveEntry>> NotifyInboxPageCache::firstPage(std::size_t limit,
                                                                                    std::int64_t dataVersion) const {
    std::lock_guard guard(lock_);
    // A cached page shorter than `limit` cannot answer: with 20 entries cached, a request for 30
    // misses and one for 10 gets the first 10.
    if (!firstPage_ || firstPageDataVersion_ != dataVersion || firstPage_->size() < limit) return std::nullopt;
    return std::vector<QuotaNotifyArchiveEntry>(firstPage_->begin(),
                                                firstPage_->begin() + static_cast<std::ptrdiff_t>(limit));
}

std::optional<std::int64_t> NotifyInboxPageCache::count(std::int64_t dataVersion) const {
    std::lock_guard guard(lock_);
    if (!count_ || countDataVersion_ != dataVersion) return std::nullopt;
    return count_;
}

void NotifyInboxPageCache::storeFirstPage(std::vector<QuotaNotifyArchiveEntry> page, std::int64_t dataVersion,
                                          std::uint64_t generation) {
    std::lock_guard guard(lock_);
    // A generation taken before the latest invalidate() no longer matches, so the result is
    // silently dropped.
    if (generation != generation_) return;
    firstPage_ = std::move(page);
    firstPageDataVersion_ = dataVersion;
}

void NotifyInboxPageCache::storeCount(std::int64_t count, std::int64_t dataVersion, std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (generation != generation_) return;
    count_ = count;
    countDataVersion_ = dataVersion;
}

void NotifyInboxPageCache::invalidate() {
    std::lock_guard guard(lock_);
    ++generation_;
    firstPage_.reset();
    count_.reset();
}

} // namespace brinkvault
