/*
 * Gives archive origins their text names and builds an archive entry's source keys, JSON form and
 * hash. The two source accessors read only the envelope and the pairing token. encode and decode
 * use the same six keys, with pairingToken and mailboxRecordName optional. The hash feeds every
 * field in declaration order, so entries that compare equal under the defaulted == hash alike.
 */
#include "notify/QuotaNotifyArchiveEntry.h"

#include "core/HashCombine.h"
#include "notify/NotifyRawValues.h"

namespace brinkvault {

namespace notify_archive_entry {
namespace {

// The names are listed in the same order as the enum's cases and as allQuotaNotifyArchiveOrigins.
constexpr std::array<std::string_view, 5> originNames{"localAPI", "localQuotaRefreshAlert", "iOSMailbox",
                                                      "iOSUbiquitousStore", "iOSSameAccountCloudKit"};

} // namespace
} // namespace notify_archive_entry

std::string_view toString(QuotaNotifyArchiveOrigin origin) {
    return notify_raw_values::name(notify_archive_entry::originNames, origin);
}

bool fromString(std::string_view text, QuotaNotifyArchiveOrigin& origin) {
    return notify_raw_values::parse(notify_archive_entry::originNames, text, origin);
}

std::optional<std::string> QuotaNotifyArchiveEntry::sourceFilterKey() const {
    // The token names the cross-account link itself, so it carries no prefix.
    if (auto token = firstNonEmptyTrimmed({pairingToken})) return token;
    // The prefix keeps a source ID apart from a pairing token with the same text. For example, a
    // blank token and the source ID " dev1 " give "source:dev1".
    if (auto source = firstNonEmptyTrimmed({envelope.sourceID})) return "source:" + *source;
    return std::nullopt;
}

std::optional<std::string> QuotaNotifyArchiveEntry::sourceDisplayName() const {
    // A blank source name falls through to the source line.
    return firstNonEmptyTrimmed({envelope.sourceName, envelope.sourceLine});
}

void QuotaNotifyArchiveEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("envelope", envelope);
    container.encode("archivedAt", archivedAt);
    container.encode("origin", origin);
    container.encode("deliveredVia", deliveredVia);
    container.encodeIfPresent("pairingToken", pairingToken);
    container.encodeIfPresent("mailboxRecordName", mailboxRecordName);
}

QuotaNotifyArchiveEntry QuotaNotifyArchiveEntry::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyArchiveEntry entry;
    entry.envelope = container.decode<QuotaNotifyEnvelope>("envelope");
    entry.archivedAt = container.decode<platform::Date>("archivedAt");
    entry.origin = container.decode<QuotaNotifyArchiveOrigin>("origin");
    entry.deliveredVia = container.decode<std::vector<std::string>>("deliveredVia");
    // Absent optional keys decode as none, matching encodeIfPresent on the way out, so a round
    // trip keeps none as none.
    entry.pairingToken = container.decodeIfPresent<std::string>("pairingToken");
    entry.mailboxRecordName = container.decodeIfPresent<std::string>("mailboxRecordName");
    return entry;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaNotifyArchiveEntry>::operator()(
    const brinkvault::QuotaNotifyArchiveEntry& entry) const noexcept {
    using namespace brinkvault::hashing;
    std::size_t seed = 0;
    feed(seed, entry.envelope);
    feed(seed, entry.archivedAt);
    // Origin enters the hash as its enum value, so reordering the cases changes every hash.
    combine(seed, static_cast<std::size_t>(entry.origin));
    feed(seed, entry.deliveredVia);
    feed(seed, entry.pairingToken);
    feed(seed, entry.mailboxRecordName);
    return seed;
}
