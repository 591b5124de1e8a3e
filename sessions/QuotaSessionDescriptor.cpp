/*
 * Holds the summary of one session from a source and converts it to and from JSON and a hash. The
 * constructor moves each value in and orders topModels by total tokens, largest first. decode
 * instead fills a default-constructed descriptor field by field. encode and decode share the same
 * key names, and optional fields are written only when set and read only when present. The hash
 * feeds every field, syncMode through toString.
 */
#include "sessions/QuotaSessionDescriptor.h"

#include "core/HashCombine.h"

namespace brinkvault {

QuotaSessionDescriptor::QuotaSessionDescriptor(
    std::string id, std::string sourceID, std::string sourceName, QuotaSessionProviderIdentity provider,
    std::optional<std::string> projectPath, std::string title, std::optional<platform::Date> startedAt,
    std::optional<platform::Date> endedAt, std::int64_t messageCount, std::int64_t promptCount,
    QuotaSessionTokenUsage tokenUsage, std::vector<QuotaSessionModelUsageSummary> topModels,
    QuotaSessionSyncMode syncMode, std::optional<platform::Date> transcriptUpdatedAt)
    : id(std::move(id)), sourceID(std::move(sourceID)), sourceName(std::move(sourceName)),
      provider(std::move(provider)), projectPath(std::move(projectPath)), title(std::move(title)),
      startedAt(startedAt), endedAt(endedAt), messageCount(messageCount), promptCount(promptCount),
      tokenUsage(tokenUsage), topModels(std::move(topModels)), syncMode(syncMode),
      transcriptUpdatedAt(transcriptUpdatedAt) {
    // this-> is needed because the parameter of the same name was moved from in the initializer
    // list.
    sortByTotalTokensDescending(this->topModels);
}

// Joins the source and session identifiers with "|"; the store's loadDescriptorRowIDs builds its
// keys in the same form.
std::string QuotaSessionDescriptor::rowID() const { return sourceID + "|" + id; }

void QuotaSessionDescriptor::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("sourceID", sourceID);
    container.encode("sourceName", sourceName);
    container.encode("provider", provider);
    // When projectPath is absent the key is left out, and decodeIfPresent then gives nullopt; the
    // same holds for the three optional dates.
    container.encodeIfPresent("projectPath", projectPath);
    container.encode("title", title);
    container.encodeIfPresent("startedAt", startedAt);
    container.encodeIfPresent("endedAt", endedAt);
    container.encode("messageCount", messageCount);
    container.encode("promptCount", promptCount);
    container.encode("tokenUsage", tokenUsage);
    container.encode("topModels", topModels);
    container.encode("syncMode", syncMode);
    container.encodeIfPresent("transcriptUpdatedAt", transcriptUpdatedAt);
}

QuotaSessionDescriptor QuotaSessionDescriptor::decode(const platform::JSONDecodingContainer& container) {
    // Built through the default constructor, so the constructor's sort does not run here.
    QuotaSessionDescriptor descriptor;
    descriptor.id = container.decode<std::string>("id");
    descriptor.sourceID = container.decode<std::string>("sourceID");
    descriptor.sourceName = container.decode<std::string>("sourceName");
    descriptor.provider = container.decode<QuotaSessionProviderIdentity>("provider");
    descriptor.projectPath = container.decodeIfPresent<std::string>("projectPath");
    descriptor.title = container.decode<std::string>("title");
    descriptor.startedAt = container.decodeIfPresent<platform::Date>("startedAt");
    descriptor.endedAt = container.decodeIfPresent<platform::Date>("endedAt");
    descriptor.messageCount = container.decode<std::int64_t>("messageCount");
    descriptor.promptCount = container.decode<std::int64_t>("promptCount");
    descriptor.tokenUsage = container.decode<QuotaSessionTokenUsage>("tokenUsage");
    // topModels keeps the order found in the JSON; it is not re-sorted after decoding.
    descriptor.topModels = container.decode<std::vector<QuotaSessionModelUsageSummary>>("topModels");
    descriptor.syncMode = container.decode<QuotaSessionSyncMode>("syncMode");
    descriptor.transcriptUpdatedAt = container.decodeIfPresent<platform::Date>("transcriptUpdatedAt");
    return descriptor;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionDescriptor>::operator()(
    const brinkvault::QuotaSessionDescriptor& descriptor) const noexcept {
    using brinkvault::hashing::feed;
    // Each field is fed in turn from a zero seed, so two descriptors that compare equal field by
    // field get the same hash.
    std::size_t seed = 0;
    feed(seed, descriptor.id);
    feed(seed, descriptor.sourceID);
    feed(seed, descriptor.sourceName);
    feed(seed, descriptor.provider);
    feed(seed, descriptor.projectPath);
    feed(seed, descriptor.title);
    feed(seed, descriptor.startedAt);
    feed(seed, descriptor.endedAt);
    feed(seed, descriptor.messageCount);
    feed(seed, descriptor.promptCount);
    feed(seed, descriptor.tokenUsage);
    feed(seed, descriptor.topModels);
    // syncMode is fed as its toString text rather than as the enum itself.
    feed(seed, toString(descriptor.syncMode));
    feed(seed, descriptor.transcriptUpdatedAt);
    return seed;
}
