/*
 * Builds, codes and files the trend data archive. Reading takes the file bytes through a
 * JSONDecoder set to ISO 8601 dates, then through decode. Writing encodes the archive to a JSON
 * tree, strips the pairing tokens from the registry entries, then serializes it with pretty
 * printing and sorted keys. Tokens are removed from the tree only after encoding, so the archive
 * in memory keeps its tokens.
 */
#include "sessions/QuotaTrendDataArchive.h"

#include <utility>

#include "platform/Clock.h"
#include "platform/FileError.h"

namespace brinkvault {

QuotaTrendDataArchive::QuotaTrendDataArchive(std::int64_t version, platform::Date exportedAt,
                                             std::optional<std::string> sourceName,
                                             std::optional<QuotaSnapshot> currentSnapshot,
                                             QuotaHistoryTimeline historyTimeline,
                                             QuotaSourceSnapshotRegistry sourceRegistry,
                                             QuotaSessionCatalog sessionCatalog)
    : version(version), exportedAt(exportedAt), sourceName(std::move(sourceName)),
      currentSnapshot(std::move(currentSnapshot)), historyTimeline(std::move(historyTimeline)),
      sourceRegistry(std::move(sourceRegistry)), sessionCatalog(std::move(sessionCatalog)) {}

// Returned by reference; a caller that needs a fresh exportedAt must build its own archive,
// because this one's stamp never advances.
const QuotaTrendDataArchive& QuotaTrendDataArchive::empty() {
    // Unlike the catalog's own empty value, this one's catalog is dated the distant past.
    static const QuotaTrendDataArchive archive(1, platform::Clock::now(), std::nullopt, std::nullopt,
                                               QuotaHistoryTimeline(1, {}), QuotaSourceSnapshotRegistry{},
                                               QuotaSessionCatalog(1, {}, {}, platform::Date::distantPast()));
    return archive;
}

void QuotaTrendDataArchive::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("exportedAt", exportedAt);
    container.encodeIfPresent("sourceName", sourceName);
    container.encodeIfPresent("currentSnapshot", currentSnapshot);
    container.encode("historyTimeline", historyTimeline);
    container.encode("sourceRegistry", sourceRegistry);
    container.encode("sessionCatalog", sessionCatalog);
}

// Each key is decoded into a local first and the archive is built at the end; sourceName and
// currentSnapshot are the only keys that may be missing.
QuotaTrendDataArchive QuotaTrendDataArchive::decode(const platform::JSONDecodingContainer& container) {
    auto version = container.decode<std::int64_t>("version");
    auto exportedAt = container.decode<platform::Date>("exportedAt");
    auto sourceName = container.decodeIfPresent<std::string>("sourceName");
    auto currentSnapshot = container.decodeIfPresent<QuotaSnapshot>("currentSnapshot");
    auto historyTimeline = container.decode<QuotaHistoryTimeline>("historyTimeline");
    auto sourceRegistry = container.decode<QuotaSourceSnapshotRegistry>("sourceRegistry");
    auto sessionCatalog = container.decode<QuotaSessionCatalog>("sessionCatalog");
    return QuotaTrendDataArchive(version, exportedAt, std::move(sourceName), std::move(currentSnapshot),
                                 std::move(historyTimeline), std::move(sourceRegistry), std::move(sessionCatalog));
}

namespace trend_data_archive {
namespace {

// Accepts only ISO 8601 dates, the same strategy fileWrapper writes, so a file this document saved
// reads back with its dates intact.
QuotaTrendDataArchive archiveOfFile(const platform::FileWrapper& file) {
    const auto& contents = file.regularFileContents();
    if (!contents) throw platform::FileError(platform::FileErrorCode::fileReadCorruptFile);
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder.decode<QuotaTrendDataArchive>(*contents);
}

// Drops the token from the encoded tree rather than from a copy of the registry, so a
// large archive is not held twice.
void removePairingTokens(platform::JSONValue& archiveJSON) {
    // Leaves the tree untouched when sourceRegistry or its entries array is missing or holds
    // another JSON type, and skips any entry that is not an object.
    auto registry = archiveJSON.find("sourceRegistry");
    if (registry == archiveJSON.end() || !registry->is_object()) return;
    auto entries = registry->find("entries");
    if (entries == registry->end() || !entries->is_array()) return;
    for (auto& entry : *entries) {
        if (entry.is_object()) entry.erase("pairingToken");
    }
}

} // namespace
} // namespace trend_data_archive

QuotaTrendDataArchiveDocument::QuotaTrendDataArchiveDocument(QuotaTrendDataArchive archive)
    : archive(std::move(archive)) {}

// Errors from archiveOfFile propagate out of the constructor, so no document is made from a bad
// file.
QuotaTrendDataArchiveDocument::QuotaTrendDataArchiveDocument(const ReadConfiguration& configuration)
    : archive(trend_data_archive::archiveOfFile(configuration.file)) {}

QuotaTrendDataArchiveDocument::FileWrapper QuotaTrendDataArchiveDocument::fileWrapper(
    const WriteConfiguration&) const {
    // The encoder's flags apply to serialize; the date strategy is passed again to encodeJSONValue
    // because the tree is built apart from the encoder.
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    platform::JSONValue tree =
        platform::encodeJSONValue(archive, platform::JSONCodingSettings{encoder.dateEncodingStrategy});
    // Must run after the tree is built and before it is serialized; once serialize has run, the
    // token would already be in the output bytes.
    trend_data_archive::removePairingTokens(tree);
    return FileWrapper::regularFile(platform::dataFromString(encoder.serialize(tree)));
}

const std::vector<std::string>& QuotaTrendDataArchiveDocument::readableContentTypes() {
    // Built once on the first call and returned by reference; JSON is the only type listed.
    static const std::vector<std::string> types{std::string(platform::jsonContentType)};
    return types;
}

const std::vector<std::string>& QuotaTrendDataArchiveDocument::writableContentTypes() {
    return readableContentTypes();
}

} // namespace brinkvault
