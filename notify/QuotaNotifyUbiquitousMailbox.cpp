/*
 * Holds the key-value mailbox value. Only the two-argument constructor sorts the entries newest
 * first. The default constructor and `decode` keep whatever order they are given, so stored order
 * is trusted on load. `empty()` hands out one shared, default-built instance.
 */
#include "notify/QuotaNotifyUbiquitousMailbox.h"

#include <algorithm>
#include <utility>

namespace brinkvault {

QuotaNotifyUbiquitousMailbox::QuotaNotifyUbiquitousMailbox(std::int64_t version,
                                                           std::vector<QuotaNotifyEnvelope> entries)
    : version(version), entries(std::move(entries)) {
    // The sort is stable, so envelopes of the same instant keep the order they were passed in.
    std::stable_sort(this->entries.begin(), this->entries.end(),
                     [](const QuotaNotifyEnvelope& left, const QuotaNotifyEnvelope& right) {
                         return left.createdAt > right.createdAt;
                     });
}

const QuotaNotifyUbiquitousMailbox& QuotaNotifyUbiquitousMailbox::empty() {
    // A function-local static, built once on first use and shared by every caller.
    static const QuotaNotifyUbiquitousMailbox mailbox;
    return mailbox;
}

void QuotaNotifyUbiquitousMailbox::encode(platform::JSONEncodingContainer& container) const {
    container.encode("entries", entries);
    container.encode("version", version);
}

QuotaNotifyUbiquitousMailbox QuotaNotifyUbiquitousMailbox::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyUbiquitousMailbox mailbox;
    // Entries are assigned as decoded, without the constructor's sort.
    mailbox.entries = container.decode<std::vector<QuotaNotifyEnvelope>>("entries");
    mailbox.version = container.decode<std::int64_t>("version");
    return mailbox;
}

} // namespace brinkvault
