/*
 * Gives the inbox document and its change records their JSON forms, their raw type names and a
 * hash for mutations. Only the full constructor sorts, entries by envelope creation time and
 * mutations by their own time, newest first. Default construction plus decode assigns the lists as
 * read, so they keep the stored order.
 */
#include "notify/QuotaNotifyInbox.h"

#include <algorithm>
#include <utility>

#include "core/HashCombine.h"
#include "notify/NotifyRawValues.h"

namespace brinkvault {

namespace notify_inbox_document {
namespace {

// The raw type texts, one per enumerator in declared order.
constexpr std::array<std::string_view, 4> mutationTypeNames{"messageUpsert", "messageDelete", "threadDelete",
                                                            "inboxClear"};

} // namespace
} // namespace notify_inbox_document

std::string_view toString(QuotaNotifyInboxMutationType type) {
    return notify_raw_values::name(notify_inbox_document::mutationTypeNames, type);
}

bool fromString(std::string_view text, QuotaNotifyInboxMutationType& type) {
    return notify_raw_values::parse(notify_inbox_document::mutationTypeNames, text, type);
}

void QuotaNotifyInboxMutation::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("createdAt", createdAt);
    container.encode("type", type);
    container.encodeIfPresent("messageID", messageID);
    container.encodeIfPresent("threadID", threadID);
}

QuotaNotifyInboxMutation QuotaNotifyInboxMutation::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyInboxMutation mutation;
    mutation.id = container.decode<std::string>("id");
    mutation.createdAt = container.decode<platform::Date>("createdAt");
    mutation.type = container.decode<QuotaNotifyInboxMutationType>("type");
    mutation.messageID = container.decodeIfPresent<std::string>("messageID");
    mutation.threadID = container.decodeIfPresent<std::string>("threadID");
    return mutation;
}

QuotaNotifyInbox::QuotaNotifyInbox(std::int64_t version, std::vector<QuotaNotifyArchiveEntry> entries,
                                   std::vector<QuotaNotifyInboxMutation> mutations)
    : version(version), entries(std::move(entries)), mutations(std::move(mutations)) {
    // The comparator uses ">", so later times come first. Being stable, it keeps items with equal
    // times in the order they were passed.
    std::stable_sort(this->entries.begin(), this->entries.end(), [](const auto& left, const auto& right) {
        return left.envelope.createdAt > right.envelope.createdAt;
    });
    std::stable_sort(this->mutations.begin(), this->mutations.end(),
                     [](const auto& left, const auto& right) { return left.createdAt > right.createdAt; });
}

const QuotaNotifyInbox& QuotaNotifyInbox::empty() {
    // Allocated once and never destroyed, so the reference stays valid even during static
    // destruction.
    static const QuotaNotifyInbox& emptyInbox = *new QuotaNotifyInbox(1, {}, {});
    return emptyInbox;
}

void QuotaNotifyInbox::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("entries", entries);
    container.encode("mutations", mutations);
}

QuotaNotifyInbox QuotaNotifyInbox::decode(const platform::JSONDecodingContainer& container) {
    QuotaNotifyInbox inbox;
    inbox.version = container.decode<std::int64_t>("version");
    inbox.entries = container.decode<std::vector<QuotaNotifyArchiveEntry>>("entries");
    inbox.mutations = container.decode<std::vector<QuotaNotifyInboxMutation>>("mutations");
    return inbox;
}

} // namespace brinkvault

// Feeds every field that operator== compares, with the type as its enumerator's integer value.
std::size_t std::hash<brinkvault::QuotaNotifyInboxMutation>::operator()(
    const brinkvault::QuotaNotifyInboxMutation& mutation) const noexcept {
    using namespace brinkvault::hashing;
    std::size_t seed = 0;
    feed(seed, mutation.id);
    feed(seed, mutation.createdAt);
    combine(seed, static_cast<std::size_t>(mutation.type));
    feed(seed, mutation.messageID);
    feed(seed, mutation.threadID);
    return seed;
}
