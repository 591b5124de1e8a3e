#include "notify/QuotaNotifyCloudEventCursorStore.h"

#include <utility>

#include "core/QuotaScopedFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace brinkvault {

QuotaNotifyCloudEventCursorStore::QuotaNotifyCloudEventCursorStore(QuotaSyncConfiguration configuration,
                                                                   std::string scope)
    : configuration_(std::move(configuration)), scope_(std::move(scope)) {
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::filesystem::path QuotaNotifyCloudEventCursorStore::fileURL() const {
    return QuotaScopedFile::fileURL(configuration_, fileNamePrefix, scope_);
}

QuotaNotifyCloudEventCursor QuotaNotifyCloudEventCursorStore::load() const {
    // Any missing, unreadable or undecodable file means no position yet.
    return QuotaScopedFile::loadOr(QuotaNotifyCloudEventCursor::empty(), configuration_, fileNamePrefix, scope_,
                                   maximumFileBytes, decoder_);
}

void QuotaNotifyCloudEventCursorStore::save(const std::optional<std::string>& latestSortKey) const {
    // 1.–2. The cursor and its bytes.
    const QuotaNotifyCloudEventCursor cursor{1, latestSortKey, platform::Clock::now()};
    const platform::Data bytes = encoder_.encode(cursor);
    // 3.–4. A complete new file or nothing; no folder is created.
    platform::FileSystem::writeAtomically(fileURL(), bytes);
}

} // namespace brinkvault
