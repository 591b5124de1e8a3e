#pragma once
// The quota trend data in one JSON document: the current snapshot, the history, the
// snapshots received from other sources and the session catalog, stamped with the
// moment of export. A plain value without equality; copies may cross threads freely.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "persistence/QuotaHistoryTimeline.h"
#include "persistence/QuotaSourceSnapshotRegistry.h"
#include "platform/Date.h"
#include "platform/FileDocument.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionCatalog.h"

namespace brinkvault {

struct QuotaTrendDataArchive {
    std::int64_t version;
    platform::Date exportedAt;
    std::optional<std::string> sourceName;
    std::optional<QuotaSnapshot> currentSnapshot;
    QuotaHistoryTimeline historyTimeline;
    QuotaSourceSnapshotRegistry sourceRegistry;
    QuotaSessionCatalog sessionCatalog;

    // Stores every value as given: no sorting, trimming or checks.
    QuotaTrendDataArchive(std::int64_t version, platform::Date exportedAt, std::optional<std::string> sourceName,
                          std::optional<QuotaSnapshot> currentSnapshot, QuotaHistoryTimeline historyTimeline,
                          QuotaSourceSnapshotRegistry sourceRegistry, QuotaSessionCatalog sessionCatalog);

    // Version 1, stamped when first asked for in this process, with empty history,
    // registry and catalog; the catalog's updatedAt is the distant past. Safe to ask
    // for from several threads at once.
    static const QuotaTrendDataArchive& empty();

    // Absent optionals are left out; a null reads as absent only for them. Unknown keys
    // are ignored. Dates follow the coder's setting.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaTrendDataArchive decode(const platform::JSONDecodingContainer& container);
};

// The archive as a file document, read and written as JSON only (pretty, sorted keys,
// ISO 8601 dates). A plain value; any thread may use its own copy.
struct QuotaTrendDataArchiveDocument {
    using FileWrapper = platform::FileWrapper;
    using ReadConfiguration = platform::FileDocumentReadConfiguration;
    using WriteConfiguration = platform::FileDocumentWriteConfiguration;

    QuotaTrendDataArchive archive;

    explicit QuotaTrendDataArchiveDocument(QuotaTrendDataArchive archive);

    // Throws platform::FileError fileReadCorruptFile (259), with no details, for an item
    // without regular-file contents, and the decoder's platform::DecodingError unchanged
    // for contents that are not the archive. A registry entry without a pairing token
    // reads as one.
    explicit QuotaTrendDataArchiveDocument(const ReadConfiguration& configuration);

    // The archive's JSON with no line feed added. Pairing tokens are secrets and never
    // leave the device in an export: every registry entry is written without one.
    // Throws the encoder's platform::EncodingError (a non-finite number, a date outside
    // years 0000–9999).
    FileWrapper fileWrapper(const WriteConfiguration& configuration) const;

    static const std::vector<std::string>& readableContentTypes();
    static const std::vector<std::string>& writableContentTypes();
};

} // namespace brinkvault
