/*
 * Converts the archive's manifest records and a provider's render metadata to and from keyed JSON
 * containers, using the same key for each field in both directions so that what encode writes,
 * decode reads back. Each decode starts from a default-constructed value and fills every field
 * from its key, so a struct default never stands in for a required key. Optional fields go through
 * encodeIfPresent and decodeIfPresent: an empty optional writes no key, and a missing key reads
 * back as empty. The source manifest carries its groups and recent sessions as arrays under single
 * keys.
 */
#include "sessions/QuotaSessionArchiveManifest.h"

namespace brinkvault {

void QuotaSessionArchiveGroupManifest::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("title", title);
    // Provider groups leave detail empty, so their objects have no "detail" key at all.
    container.encodeIfPresent("detail", detail);
    container.encode("sessionCount", sessionCount);
    container.encode("totalTokens", totalTokens);
}

QuotaSessionArchiveGroupManifest QuotaSessionArchiveGroupManifest::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionArchiveGroupManifest group;
    group.id = container.decode<std::string>("id");
    group.title = container.decode<std::string>("title");
    group.detail = container.decodeIfPresent<std::string>("detail");
    // Counts are read as 64-bit integers; a missing count key fails the whole decode rather than
    // falling back to 0.
    group.sessionCount = container.decode<std::int64_t>("sessionCount");
    group.totalTokens = container.decode<std::int64_t>("totalTokens");
    return group;
}

void QuotaSessionArchiveRecentManifest::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("sourceID", sourceID);
    container.encode("providerID", providerID);
    container.encode("providerName", providerName);
    container.encode("title", title);
    container.encodeIfPresent("projectPath", projectPath);
    // A session with no end time writes no "endedAt" key, and decode turns that absence back into
    // an empty optional.
    container.encodeIfPresent("endedAt", endedAt);
    container.encode("promptCount", promptCount);
    container.encode("messageCount", messageCount);
    container.encode("totalTokens", totalTokens);
}

QuotaSessionArchiveRecentManifest QuotaSessionArchiveRecentManifest::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionArchiveRecentManifest recent;
    recent.id = container.decode<std::string>("id");
    recent.sourceID = container.decode<std::string>("sourceID");
    recent.providerID = container.decode<std::string>("providerID");
    recent.providerName = container.decode<std::string>("providerName");
    recent.title = container.decode<std::string>("title");
    recent.projectPath = container.decodeIfPresent<std::string>("projectPath");
    recent.endedAt = container.decodeIfPresent<platform::Date>("endedAt");
    recent.promptCount = container.decode<std::int64_t>("promptCount");
    recent.messageCount = container.decode<std::int64_t>("messageCount");
    recent.totalTokens = container.decode<std::int64_t>("totalTokens");
    return recent;
}

void QuotaSessionArchiveSourceManifest::encode(platform::JSONEncodingContainer& container) const {
    container.encode("sourceID", sourceID);
    container.encode("sourceName", sourceName);
    container.encodeIfPresent("hostName", hostName);
    container.encode("updatedAt", updatedAt);
    container.encode("descriptorCount", descriptorCount);
    container.encode("aggregateCount", aggregateCount);
    container.encode("transcriptCount", transcriptCount);
    // These arrays are written even when empty, which keeps all three keys present for decode,
    // where each is required.
    container.encode("providerGroups", providerGroups);
    container.encode("projectGroups", projectGroups);
    container.encode("recentSessions", recentSessions);
}

QuotaSessionArchiveSourceManifest QuotaSessionArchiveSourceManifest::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionArchiveSourceManifest manifest;
    manifest.sourceID = container.decode<std::string>("sourceID");
    manifest.sourceName = container.decode<std::string>("sourceName");
    manifest.hostName = container.decodeIfPresent<std::string>("hostName");
    // Required, because loadAllManifests orders manifests by this date, newest first.
    manifest.updatedAt = container.decode<platform::Date>("updatedAt");
    manifest.descriptorCount = container.decode<std::int64_t>("descriptorCount");
    manifest.aggregateCount = container.decode<std::int64_t>("aggregateCount");
    manifest.transcriptCount = container.decode<std::int64_t>("transcriptCount");
    manifest.providerGroups = container.decode<std::vector<QuotaSessionArchiveGroupManifest>>("providerGroups");
    manifest.projectGroups = container.decode<std::vector<QuotaSessionArchiveGroupManifest>>("projectGroups");
    manifest.recentSessions = container.decode<std::vector<QuotaSessionArchiveRecentManifest>>("recentSessions");
    return manifest;
}

bool QuotaSessionArchiveRenderMetadata::operator==(const QuotaSessionArchiveRenderMetadata& other) const {
    // Of userProfile, only displayName and avatar are compared, member by member, rather than the
    // profile as a whole.
    return theme == other.theme && userProfile.displayName == other.userProfile.displayName &&
           userProfile.avatar == other.userProfile.avatar && fallbackUserName == other.fallbackUserName;
}

void QuotaSessionArchiveRenderMetadata::encode(platform::JSONEncodingContainer& container) const {
    container.encode("theme", theme);
    container.encode("userProfile", userProfile);
    // Written even when it holds the default "You", so a stored file always names its fallback
    // explicitly.
    container.encode("fallbackUserName", fallbackUserName);
}

QuotaSessionArchiveRenderMetadata QuotaSessionArchiveRenderMetadata::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionArchiveRenderMetadata metadata;
    // All three keys are required: a file lacking any one fails the whole decode, and the defaults
    // declared on the struct are not used for the missing key.
    metadata.theme = container.decode<QuotaSessionConversationTheme>("theme");
    metadata.userProfile = container.decode<QuotaUserProfileSettings>("userProfile");
    metadata.fallbackUserName = container.decode<std::string>("fallbackUserName");
    return metadata;
}

} // namespace brinkvault
