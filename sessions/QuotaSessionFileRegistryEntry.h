#pragma once
// What incremental session import remembers of one session file for one source, provider
// and capture mode: the file's identity, size and modification time, the offset reached
// and the parser that read it. A plain value, identified by `id()`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionContentCaptureMode.h"

namespace brinkvault {

struct QuotaSessionFileRegistryEntry {
    std::string path;     // standardised by the registry
    std::string sourceID; // "" for rows older than sources
    std::optional<std::string> sessionID;
    std::optional<std::string> fileIdentifier; // as QuotaSessionFileRegistry::fileIdentifier makes it
    std::optional<std::int64_t> size;
    std::optional<platform::Date> modifiedAt;
    std::int64_t lastOffset = 0;
    std::string providerID;
    QuotaSessionContentCaptureMode captureMode = QuotaSessionContentCaptureMode::metadataOnly;
    std::int64_t parserVersion = 0;
    platform::Date updatedAt;

    // path "|" sourceID "|" providerID "|" capture mode case name.
    std::string id() const;

    bool operator==(const QuotaSessionFileRegistryEntry&) const = default;

    // One key per field; absent optionals left out; every other key required.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionFileRegistryEntry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionFileRegistryEntry> {
    std::size_t operator()(const brinkvault::QuotaSessionFileRegistryEntry& entry) const noexcept;
};
