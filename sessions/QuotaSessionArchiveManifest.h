#pragma once
// The records kept in the session archive tree: the per-source manifest with its provider,
// project and recent-session entries, and a provider's render metadata. Plain values.
// Coded with one key per field; absent optionals are left out, every other key is
// required when reading (there are no defaults).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "preferences/QuotaSessionConversationTheme.h"
#include "preferences/QuotaUserProfileSettings.h"

namespace brinkvault {

// A provider or a project of a source's sessions.
struct QuotaSessionArchiveGroupManifest {
    std::string id; // provider identifier or project key
    std::string title;
    std::optional<std::string> detail; // project groups only
    std::int64_t sessionCount = 0;
    std::int64_t totalTokens = 0;

    bool operator==(const QuotaSessionArchiveGroupManifest&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionArchiveGroupManifest decode(const platform::JSONDecodingContainer& container);
};

struct QuotaSessionArchiveRecentManifest {
    std::string id; // the session identifier
    std::string sourceID;
    std::string providerID;
    std::string providerName;
    std::string title; // readable title
    std::optional<std::string> projectPath;
    std::optional<platform::Date> endedAt;
    std::int64_t promptCount = 0;
    std::int64_t messageCount = 0;
    std::int64_t totalTokens = 0;

    bool operator==(const QuotaSessionArchiveRecentManifest&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionArchiveRecentManifest decode(const platform::JSONDecodingContainer& container);
};

// Identified by its source.
struct QuotaSessionArchiveSourceManifest {
    std::string sourceID;
    std::string sourceName;
    std::optional<std::string> hostName;
    platform::Date updatedAt;
    std::int64_t descriptorCount = 0;
    std::int64_t aggregateCount = 0;
    std::int64_t transcriptCount = 0;
    std::vector<QuotaSessionArchiveGroupManifest> providerGroups;
    std::vector<QuotaSessionArchiveGroupManifest> projectGroups;
    std::vector<QuotaSessionArchiveRecentManifest> recentSessions;

    const std::string& id() const { return sourceID; }
    bool operator==(const QuotaSessionArchiveSourceManifest&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionArchiveSourceManifest decode(const platform::JSONDecodingContainer& container);
};

// How a provider's HTML pages are drawn ("derived/rendering.json").
struct QuotaSessionArchiveRenderMetadata {
    QuotaSessionConversationTheme theme = QuotaSessionConversationTheme::bubble;
    QuotaUserProfileSettings userProfile;
    std::string fallbackUserName = "You";

    bool operator==(const QuotaSessionArchiveRenderMetadata& other) const;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionArchiveRenderMetadata decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
