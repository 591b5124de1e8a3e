#include "notify/QuotaNotifyEnvelopeCursorStore.h"

#include <utility>

#include "core/QuotaScopedFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace brinkvault {

QuotaNotifyEnvelopeCursorStore::QuotaNotifyEnvelopeCursorStore(QuotaSyncConfiguration configuration,
                                                               std::string scope)
    : configuration_(std::move(configuration)), scope_(std::move(scope)) {
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::filesystem::path QuotaNotifyEnvelopeCursorStore::fileURL() const {
    return QuotaScopedFile::fileURL(configuration_, fileNamePrefix, scope_);
}

QuotaNotifyEnvelopeCursor QuotaNotifyEnvelopeCursorStore::load() const {
    // Any missing, unreadable or undecodable file means no position yet.
    return QuotaScopedFile::loadOr(QuotaNotifyEnvelopeCursor::empty(), configuration_, fileNamePrefix, scope_,
                                   maximumFileBytes, decoder_);
}

void QuotaNotifyEnvelopeCursorStore::save(const std::optional<QuotaNotifyEnvelope>& envelope) const {
    // 1.–2. A cursor at the envelope, or the process's empty cursor.
    const QuotaNotifyEnvelopeCursor cursor =
        envelope ? QuotaNotifyEnvelopeCursor{1, envelope->id, envelope->createdAt, platform::Clock::now()}
                 : QuotaNotifyEnvelopeCursor::empty();
    // 3. A complete new file or nothing.
    const platform::Data bytes = encoder_.encode(cursor);
    platform::FileSystem::writeAtomically(fileURL(), bytes);
}

} // namespace brinkvault
