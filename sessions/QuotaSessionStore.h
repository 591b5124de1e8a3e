#pragma once
// The files that hold AI-assistant sessions in the app-group container: the catalog,
// "quota-session-catalog.json", and the transcripts under "quota-session-transcripts",
// one folder per source, each session a plain file or a manifest with numbered shards.
// A plain value: copies share their coders, which are never reconfigured. Any thread.
// Every file is replaced atomically, a whole sharded transcript by one rename of its
// folder. Every write and removal of a source's transcripts holds that source's folder
// (platform::FolderLock, every process of the device) for the milliseconds it takes, so
// two writers of one transcript, in one process or two, run one after the other and the
// later one's whole transcript stays; loads take no lock and never wait. Callers
// serialise the writers of the catalog file.
// Reads never throw: a missing container, file or undecodable record reads as empty or
// absent. Writes throw the first container, coding or file-system error; whichever step
// fails or is killed, a load finds the old transcript or the new one, whole. An
// identifier that cannot name a file inside the transcript folder is refused with
// QuotaSessionStoreError::invalidIdentifier before anything is touched.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/DayCalendar.h"
#include "platform/FileLock.h"
#include "platform/JSON.h"
#include "platform/KeyValueStore.h"
#include "sessions/QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding.h"
#include "sessions/QuotaSameAccountSyncV2SessionTranscriptImporting.h"
#include "sessions/QuotaSessionAggregateSnapshot.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionCatalogPatch.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "sessions/QuotaSessionTranscriptShardManifest.h"
#include "sessions/QuotaSessionTranscriptSummary.h"

namespace brinkvault {

class QuotaSessionStore final : public QuotaSameAccountSyncV2SessionTranscriptImporting,
                                public QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding {
public:
    static constexpr std::string_view defaultCatalogFilename = "quota-session-catalog.json";
    static constexpr std::string_view transcriptDirectoryName = "quota-session-transcripts";
    static constexpr std::string_view transcriptShardDirectoryName = "shards";
    static constexpr std::string_view transcriptManifestFilename = "manifest.json";
    static constexpr std::int64_t transcriptShardThresholdBytes = 524288;
    static constexpr std::int64_t ubiquitousStoreMaximumTotalBytes = 1048576;
    static constexpr std::int64_t ubiquitousStoreReservedBytes = 98304;
    // Messages per shard when a whole transcript is saved sharded.
    static constexpr std::int64_t transcriptShardSize = 240;

    // Reads stop at these sizes: files in the container may come from other programs or
    // other devices, and a larger one is treated as unreadable.
    static constexpr std::uint64_t catalogReadLimitBytes = 256ULL << 20;
    static constexpr std::uint64_t transcriptReadLimitBytes = 64ULL << 20;
    static constexpr std::uint64_t manifestReadLimitBytes = 16ULL << 20;
    // The shard reader never reserves room for more messages than this, whatever a
    // manifest's summary claims.
    static constexpr std::int64_t shardReaderReservationLimit = 100000;
    // A transcript whose first and last days lie further apart than this does not spread
    // a closing usage report over every day between them: such a span is implausible and
    // would walk millions of days.
    static constexpr std::int64_t attributionSpanLimitDays = 3660;

    // `containerURLOverride`, when set, stands in for the app-group container.
    explicit QuotaSessionStore(QuotaSyncConfiguration configuration,
                               std::optional<std::filesystem::path> containerURLOverride = std::nullopt);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    // Pretty-printed, sorted keys, ISO-8601 dates.
    const platform::JSONEncoder& encoder() const { return *encoder_; }
    const platform::JSONDecoder& decoder() const { return *decoder_; }
    const std::optional<std::filesystem::path>& containerURLOverride() const { return containerURLOverride_; }

    // The folder of every store file, resolved anew on each call: the override, else the
    // app group's container; throws QuotaSnapshotStoreError::missingAppGroupContainer.
    std::filesystem::path containerURL() const;

    // --- The catalog file ---

    // The catalog as stored, each row pair once; the empty catalog when there is no
    // container or no decodable file. Never throws; the lists are not re-sorted.
    QuotaSessionCatalog loadCatalog() const;
    // Writes the catalog de-duplicated, in the given order, straight into the container
    // (which is not created).
    void saveCatalog(const QuotaSessionCatalog& catalog) const;
    // Replaces rows with the same (sourceID, id) in place and appends new ones, stamps
    // updatedAt with now, sorts latest first and saves. A file that is present but does
    // not decode is set aside first; one that cannot be read fails the call.
    QuotaSessionCatalog upsertCatalog(const std::vector<QuotaSessionDescriptor>& descriptors,
                                      const std::vector<QuotaSessionAggregateSnapshot>& aggregates) const;
    // Drops every row of the source, appends the given rows unchecked, stamps, sorts and
    // saves. The result keeps repeated pairs; the file holds each pair once.
    QuotaSessionCatalog replaceCatalog(const std::string& sourceID,
                                       const std::vector<QuotaSessionDescriptor>& descriptors,
                                       const std::vector<QuotaSessionAggregateSnapshot>& aggregates) const;

    // One descriptor per (sourceID, id) at the first one's place: the one with the latest
    // activity (endedAt, else transcriptUpdatedAt, else startedAt); the earlier on a tie.
    static std::vector<QuotaSessionDescriptor> dedupedDescriptors(const std::vector<QuotaSessionDescriptor>& descriptors);
    // The first aggregate of each (sourceID, id), in input order.
    static std::vector<QuotaSessionAggregateSnapshot> dedupedAggregates(
        const std::vector<QuotaSessionAggregateSnapshot>& aggregates);

    struct CatalogSubset {
        std::vector<QuotaSessionDescriptor> descriptors;
        std::vector<QuotaSessionAggregateSnapshot> aggregates;
    };
    // The rows of one source and provider (exact, case-sensitive), in catalog order.
    CatalogSubset catalogSubset(const std::string& sourceID, const std::string& providerID) const;

    // --- Transcript files and sharding ---

    // The session identifier with every "/" and ":" replaced by "_".
    static std::string safeSessionName(std::string_view sessionID);

    // A decodable manifest wins (its shards, or nothing when one is missing); else the
    // plain file. Never throws.
    std::optional<QuotaSessionTranscriptBundle> loadTranscript(const std::string& sourceID,
                                                               const std::string& sessionID) const override;
    // The same for a keep-newer decision before a write, which must not take a copy it
    // could not see for none: a file of the transcript that is present but cannot be read
    // (a read error, not a regular file, too large) throws and nothing is touched. A form
    // that is present but does not decode (a manifest, its shards, the plain file) is set
    // aside (FileQuarantine, "store_quarantined") before the answer, since the write that
    // follows would delete it; the answer is then what loadTranscript sees. Also throws
    // for a refused identifier or a missing container.
    std::optional<QuotaSessionTranscriptBundle> loadTranscriptForWrite(const std::string& sourceID,
                                                                       const std::string& sessionID) const override;
    // Sharded (240 messages to a shard) from 524,288 encoded bytes, else one plain file;
    // a plain save over a sharded transcript removes the session folder once the plain
    // file is in place.
    void saveTranscript(const QuotaSessionTranscriptBundle& bundle) const override;
    // Writes shards of max(shardSize, 1) messages, then the manifest with `summary`
    // (computed when absent), into a staging folder beside the session folder, which then
    // takes the session folder's place in one rename; the replaced folder and the plain
    // file go last. Staging folders ("." + the session name + ":…") are never loaded; the
    // writer holds its own while it fills it, so only those a stopped write left behind go
    // at the next save or removal of the transcript.
    void saveTranscriptSharded(const QuotaSessionTranscriptBundle& bundle,
                               const std::optional<QuotaSessionTranscriptSummary>& summary,
                               std::int64_t shardSize) const;
    // The manifest's summary without reading a shard, else the summary of the loaded
    // transcript. Never throws.
    std::optional<QuotaSessionTranscriptSummary> loadTranscriptSummary(const std::string& sourceID,
                                                                       const std::string& sessionID) const;
    // Whether the bundle's encoded form reaches the threshold; false when it does not encode.
    bool shouldShardTranscript(const QuotaSessionTranscriptBundle& bundle) const;
    // Shards 1…shardCount of the manifest's own source and session, in order; nothing
    // when one is missing or undecodable. A shardCount below 1 gives no messages.
    std::optional<QuotaSessionTranscriptBundle> loadShardedTranscript(
        const QuotaSessionTranscriptShardManifest& manifest) const;
    void ensureTranscriptSourceDirectory(const std::string& sourceID) const;
    void ensureTranscriptShardDirectory(const std::string& sourceID, const std::string& sessionID) const;
    // Removes the plain file, then the session folder, then what stopped writes left
    // beside them; none present is no error. Removals go from the container and never
    // through a link: a link on the way, or a look that fails, throws FileError.
    void removeTranscript(const std::string& sourceID, const std::string& sessionID) const;

    // --- Delta append ---

    // Writes `messages` as one more shard (nothing for an empty delta) and rewrites the
    // manifest with these header fields, exportedAt now and the caller's summary. A plain
    // transcript is converted to shards first. A manifest or plain file that is present but
    // cannot be read fails the call before anything is written.
    void appendTranscriptDelta(const std::string& sourceID, const std::string& sourceName,
                               const QuotaSessionProviderIdentity& provider, const std::string& sessionID,
                               const std::string& sessionTitle, const std::optional<std::string>& projectPath,
                               QuotaSessionSyncMode syncMode, const std::vector<QuotaSessionMessage>& messages,
                               const QuotaSessionTranscriptSummary& summary) const;
    // Converts a decodable plain transcript to shards of 240 under the source folder's
    // hold; nothing when a manifest decodes or there is no plain file (no source folder:
    // nothing is made or held); an undecodable plain file stays. A session folder whose
    // manifest does not decode is set aside before the conversion; a manifest or plain
    // file that cannot be read throws and nothing changes.
    void migratePlainTranscriptToShards(const std::string& sourceID, const std::string& sessionID) const;

    // --- Removals and counts ---

    // Deletes the source's folder, when present (a link there goes as a link; a link on
    // the way throws).
    void removeTranscripts(const std::string& sourceID) const;
    // Deletes the plain transcripts and session folders of the source whose provider is
    // `providerID`; files that do not decode, session folders that cannot be listed and
    // failed deletions are passed over. A source folder that cannot be looked at or
    // listed, or is or lies behind a link, throws.
    void removeTranscripts(const std::string& sourceID, const std::string& providerID) const;
    // Removes the source's catalog rows, then its transcript folder.
    void removeSource(const std::string& sourceID) const;
    // Per source folder: its "*.json" files plus its folders holding "manifest.json";
    // hidden items and linked folders are passed over. Never throws.
    std::map<std::string, std::int64_t> transcriptCountsBySourceID() const override;

    // Test hook, process-wide: called in the caller's thread right after a removal, a
    // keep-newer read or a migration has looked at its source folder (held or not there),
    // so a test can run another writer between that look and the work. An empty one
    // removes it.
    using SourceFolderLookHook = std::function<void(const std::filesystem::path& sourceDirectory)>;
    static void setSourceFolderLookHookForTesting(SourceFolderLookHook hook);

    // --- Transcript summary (pure; the current calendar and zone, read once per call) ---

    using TokenUsageByDay = std::map<platform::Date, QuotaSessionTokenUsage>;

    static QuotaSessionTranscriptSummary summarizeTranscript(const QuotaSessionTranscriptBundle& bundle);
    // Ties keep the order in which a key first appears.
    static std::vector<QuotaSessionModelUsageSummary> modelUsageSummaries(
        const std::vector<const QuotaSessionMessage*>& messages);
    static std::vector<QuotaSessionToolUsageSummary> toolUsageSummaries(
        const std::vector<const QuotaSessionMessage*>& messages);
    static std::vector<QuotaSessionDayBreakdown> dayBreakdowns(const std::vector<QuotaSessionMessage>& messages,
                                                               std::optional<platform::Date> startedAt,
                                                               std::optional<platform::Date> endedAt,
                                                               const platform::DayCalendar& calendar);
    static TokenUsageByDay tokenUsageByDay(const std::vector<QuotaSessionMessage>& messages,
                                           std::optional<platform::Date> startedAt,
                                           std::optional<platform::Date> endedAt, platform::Date fallbackDay,
                                           const platform::DayCalendar& calendar);
    static QuotaSessionDayBreakdown dayBreakdown(platform::Date day,
                                                 const std::vector<const QuotaSessionMessage*>& messages,
                                                 const TokenUsageByDay& tokenUsageByDay);
    static std::vector<platform::Date> attributionDays(const std::vector<const QuotaSessionMessage*>& window,
                                                       std::optional<platform::Date> startedAt,
                                                       std::optional<platform::Date> endedAt,
                                                       const QuotaSessionMessage& record, platform::Date fallbackDay,
                                                       const platform::DayCalendar& calendar);
    static void distributeTokenUsage(const QuotaSessionTokenUsage& usage, std::vector<platform::Date> days,
                                     TokenUsageByDay& table);
    static std::vector<platform::Date> daysBetween(platform::Date first, platform::Date second,
                                                   const platform::DayCalendar& calendar);
    // Every weight but the last gets floor(total × weight ÷ W); the last takes the rest, or
    // 0 when that is negative. W is the sum of the weights, 1 when below 2.
    static std::vector<std::int64_t> proportionalShares(std::int64_t total, const std::vector<std::int64_t>& weights);
    // Usage-only: blank text after trimming and no tool calls, whatever the role.
    static bool isUsageOnlyMessage(const QuotaSessionMessage& message);

    // --- Balanced selection ---

    // Takes elements in order, at most maxPerGroup of one group key, then fills the places
    // left with the skipped elements in order; the result keeps input order. A limit at or
    // above the count returns the list unchanged; a limit of 0 or less gives nothing.
    template <typename T, typename GroupKey>
    static std::vector<T> balancedSelection(const std::vector<T>& elements, std::int64_t limit,
                                            std::int64_t maxPerGroup, GroupKey groupKey) {
        if (limit <= 0) return {};
        if (static_cast<std::uint64_t>(limit) >= elements.size()) return elements;
        const auto wanted = static_cast<std::size_t>(limit);
        std::vector<bool> taken(elements.size(), false);
        std::map<std::string, std::int64_t> perGroup;
        std::size_t count = 0;
        for (std::size_t index = 0; index < elements.size() && count < wanted; ++index) {
            std::int64_t& used = perGroup[groupKey(elements[index])];
            if (used >= maxPerGroup) continue;
            ++used;
            taken[index] = true;
            ++count;
        }
        for (std::size_t index = 0; index < elements.size() && count < wanted; ++index) {
            if (taken[index]) continue;
            taken[index] = true;
            ++count;
        }
        std::vector<T> selected;
        selected.reserve(count);
        for (std::size_t index = 0; index < elements.size(); ++index)
            if (taken[index]) selected.push_back(elements[index]);
        return selected;
    }

    // --- Catalog publication to the key-value store ---

    // The latest descriptors (at most 40 of one source and provider while others remain)
    // and the latest aggregates, with their model and tool lists cut to 5 entries; the
    // input's version and updatedAt.
    static QuotaSessionCatalog compactedCatalogForSync(const QuotaSessionCatalog& catalog, std::int64_t maxDescriptors,
                                                       std::int64_t maxAggregates);
    // A compacted catalog cut to the key-value budget left by otherStoreBytes: the oldest
    // aggregates go first; only when no aggregate fits do the oldest descriptors go. The
    // store refuses a value past its total, so a catalog above the budget would never land.
    QuotaSessionCatalog catalogFittedToBudget(const QuotaSessionCatalog& compacted, std::int64_t otherStoreBytes) const;
    // Compacts, fits and writes the catalog unless the same bytes are stored; throws an
    // encoding error or platform::KeyValueStoreReadError (the store could not be read) with
    // nothing written, or synchronizeFailed (the value stays set).
    void pushCatalogToUbiquitousStore(const QuotaSessionCatalog& catalog, platform::KeyValueStore& store,
                                      const std::string& caller) const;
    // Reads AccountKeyValueStore::defaultStore(); throws missingCloudValue or the decoder's error.
    QuotaSessionCatalog loadCatalogFromUbiquitousStore(const std::string& caller) const;
    // True when the patch is empty or was written and synchronised. Never throws.
    bool pushCatalogPatchToUbiquitousStore(const QuotaSessionCatalogPatch& patch, platform::KeyValueStore& store,
                                           const std::string& caller) const;
    // Nothing when absent or undecodable. Never throws.
    std::optional<QuotaSessionCatalogPatch> loadCatalogPatchFromUbiquitousStore(const std::string& caller) const;

    // --- Transcript envelope compaction (pure; reads transcripts, writes nothing) ---

    static constexpr std::int64_t transcriptSelectionMaxPerGroup = 2;

    // At most maxBundles reduced transcripts of the catalog's latest syncable sessions,
    // newest export first, shrunk toward maxEnvelopeBytes (one bundle that cannot be
    // reduced further may leave it above).
    QuotaSessionTranscriptEnvelope compactedTranscriptEnvelopeForSync(const QuotaSessionCatalog& catalog,
                                                                      std::int64_t maxBundles,
                                                                      std::int64_t maxEnvelopeBytes) const;
    // Shrinks the envelope into the key-value budget left by otherStoreBytes.
    QuotaSessionTranscriptEnvelope fittedTranscriptEnvelope(const QuotaSessionTranscriptEnvelope& envelope,
                                                            std::int64_t otherStoreBytes) const;
    static std::int64_t transcriptEnvelopeBudget(std::int64_t otherStoreBytes);
    // The stored bytes of every key but `key`, the room a value under `key` must leave.
    // Read strictly: a store that cannot be read throws platform::KeyValueStoreReadError,
    // before a value sized for an empty store would be refused or crowd the others out.
    static std::int64_t otherStoreBytes(platform::KeyValueStore& store, const std::string& key);
    // Bytes of the encoder's JSON; INT64_MAX when it does not encode.
    std::int64_t encodedTranscriptEnvelopeSize(const QuotaSessionTranscriptEnvelope& envelope) const;

    static std::string projectGroupName(const std::optional<std::string>& projectPath);
    static std::string transcriptSelectionGroupKey(const QuotaSessionDescriptor& descriptor);
    static std::vector<QuotaSessionMessage> syncableTranscriptMessages(const QuotaSessionTranscriptBundle& bundle);
    static std::vector<QuotaSessionMessage> headAndTailTranscriptMessages(
        const std::vector<QuotaSessionMessage>& messages, std::int64_t limit);
    // Trimmed; over `limit` characters, the first `limit` and one U+2026.
    static std::string truncatedTranscriptText(std::string_view text, std::int64_t limit);
    // The first reduction by the bundle's own sync mode.
    static QuotaSessionTranscriptBundle reducedTranscriptBundleForSync(const QuotaSessionTranscriptBundle& bundle);
    static QuotaSessionMessage tightenedTranscriptMessage(const QuotaSessionMessage& message);
    static QuotaSessionTranscriptBundle tightenedTranscriptBundle(const QuotaSessionTranscriptBundle& bundle);
    static QuotaSessionTranscriptBundle minimalTranscriptBundle(const QuotaSessionTranscriptBundle& bundle);
    static QuotaSessionTranscriptBundle headerOnlyTranscriptBundle(const QuotaSessionTranscriptBundle& bundle);

    // --- Transcript envelope in the key-value store ---

    // Fits the envelope into the room the store's other keys leave, writes it under the
    // transcript key unless the same bytes are there, and synchronises. Throws an encoding
    // error or platform::KeyValueStoreReadError (the store could not be read) with nothing
    // written, or QuotaKeyValueStoreError::synchronizeFailed (the value stays set).
    void pushTranscriptEnvelopeToUbiquitousStore(const QuotaSessionTranscriptEnvelope& envelope,
                                                 platform::KeyValueStore& store, const std::string& caller) const;
    // The same against AccountKeyValueStore::defaultStore().
    void pushTranscriptEnvelopeToUbiquitousStore(const QuotaSessionTranscriptEnvelope& envelope,
                                                 const std::string& caller) const;
    // Reads AccountKeyValueStore::defaultStore(). Throws missingCloudValue with the key when
    // there is no value, else the decoder's error after recording the load.
    QuotaSessionTranscriptEnvelope loadTranscriptEnvelopeFromUbiquitousStore(const std::string& caller) const;
    // Saves each bundle that is newer than its local copy (read by loadTranscriptForWrite).
    // A bundle whose local copy cannot be read or whose save fails is recorded and skipped
    // with nothing written; the first such error is thrown once the rest are imported.
    void importTranscriptEnvelope(const QuotaSessionTranscriptEnvelope& envelope) const;

private:
    // Paths of one session's files, valid identifiers only (else invalidIdentifier).
    struct TranscriptPaths {
        std::filesystem::path container; // the root every removal starts from, never through a link
        std::filesystem::path transcriptDirectory;
        std::filesystem::path sourceDirectory;
        std::filesystem::path plainTranscript;
        std::filesystem::path sessionDirectory;
        std::filesystem::path manifest;
        std::filesystem::path shardDirectory;

        std::filesystem::path shard(std::int64_t number) const;
    };
    static bool isValidSourceID(std::string_view sourceID);
    static bool isValidSafeSessionName(std::string_view name);
    static std::filesystem::path sourceDirectoryPath(const std::filesystem::path& container,
                                                     const std::string& sourceID);
    static TranscriptPaths transcriptPaths(const std::filesystem::path& container, const std::string& sourceID,
                                           const std::string& sessionID);
    // Nothing for refused identifiers or a missing container.
    std::optional<TranscriptPaths> transcriptPathsIfValid(const std::string& sourceID,
                                                          const std::string& sessionID) const;

    // Version 1, the header fields of `header` (its messages are not read).
    static QuotaSessionTranscriptShardManifest shardManifest(const QuotaSessionTranscriptBundle& header,
                                                             QuotaSessionTranscriptSummary summary,
                                                             std::int64_t shardCount);
    std::optional<QuotaSessionTranscriptShardManifest> readManifest(const std::filesystem::path& path) const;
    // loadShardedTranscript whose shard that is present but cannot be read throws.
    std::optional<QuotaSessionTranscriptBundle> readShardedTranscript(
        const QuotaSessionTranscriptShardManifest& manifest) const;
    // The file's bytes, nothing when it is missing; any other read failure throws.
    static std::optional<platform::Data> readIfPresent(const std::filesystem::path& path, std::uint64_t maximumBytes);
    // Renames a stored form that does not decode aside and records the observation.
    void setAsideUndecodable(const std::filesystem::path& path, const std::string& caller) const;
    void writeFile(const std::filesystem::path& path, const platform::Data& bytes) const;
    // A transcript's stored form, encoded whole before anything on disk changes.
    struct ShardedForm {
        std::vector<platform::Data> shards; // shard 1 first
        platform::Data manifest;
    };
    struct EncodedTranscript {
        platform::Data plain;               // empty when sharded
        std::optional<ShardedForm> sharded; // from transcriptShardThresholdBytes
    };
    EncodedTranscript encodeTranscript(const QuotaSessionTranscriptBundle& bundle) const;
    // Shards of max(shardSize, 1) messages and the manifest with `summary`.
    ShardedForm encodeShardedForm(const QuotaSessionTranscriptBundle& bundle, QuotaSessionTranscriptSummary summary,
                                  std::int64_t shardSize) const;
    // The writers below run under the source folder's hold. A plain write replaces the
    // plain file, then retires a sharded form in one rename.
    void writeEncodedTranscript(const EncodedTranscript& encoded, const TranscriptPaths& paths) const;
    // Builds the sharded form in a staging folder, renames it into the session folder's
    // place, then removes the replaced form and the plain file.
    void writeShardedForm(const ShardedForm& form, const TranscriptPaths& paths) const;
    // loadTranscriptForWrite under a hold the caller has.
    std::optional<QuotaSessionTranscriptBundle> readTranscriptForWrite(const TranscriptPaths& paths) const;
    // migratePlainTranscriptToShards under a hold the caller has.
    void convertPlainTranscriptToShards(const TranscriptPaths& paths) const;

    // Makes the source folder, never through a link, and holds it; taken once per public
    // operation, never by a step inside one (a second hold in one thread waits forever).
    static platform::FolderLock holdSourceFolderForWrite(const TranscriptPaths& paths);
    // Holds the source folder for a removal, a keep-newer read or a migration; none when
    // nothing is there or a link or a file stands in its place, which the operation then
    // deals with as it stands. A look that fails throws.
    static std::optional<platform::FolderLock> holdSourceFolderIfPresent(const std::filesystem::path& sourceDirectory);
    // The container, the transcript folder and the source folder, never through a link.
    static void ensureSourceDirectory(const std::filesystem::path& container,
                                      const std::filesystem::path& sourceDirectory);
    // As ensureSourceDirectory, then the session folder and its shard folder.
    static void ensureShardDirectory(const TranscriptPaths& paths);
    // A fresh name beside the session folder for a form being built or being removed.
    static std::filesystem::path newStagingPath(const TranscriptPaths& paths);
    // Where the old session folder waits on a file system that cannot swap two folders.
    static std::filesystem::path setAsidePath(const TranscriptPaths& paths);
    // Puts back a session folder that a write set aside and was stopped before the new
    // one was in; removes one set aside and since replaced. Throws when it cannot put it back.
    static void recoverSetAsideSessionFolder(const TranscriptPaths& paths);
    // Removes the staging folders of the session that writes left behind (best effort);
    // a stage another writer still holds stays.
    static void removeLeftoverStaging(const TranscriptPaths& paths);
    // Makes a new staging folder (its path in `stage`) and holds it for the writer.
    static platform::FolderLock makeHeldStage(const TranscriptPaths& paths, std::filesystem::path& stage);
    // Puts the staged folder at the session folder's path and removes the replaced item.
    static void putStagedInPlace(const std::filesystem::path& staged, const TranscriptPaths& paths);
    QuotaSessionCatalog loadCatalogForWrite(const std::string& caller) const;
    QuotaSessionCatalog stampSortAndSave(QuotaSessionCatalog catalog) const;

    QuotaSyncConfiguration configuration_;
    std::shared_ptr<const platform::JSONEncoder> encoder_;
    std::shared_ptr<const platform::JSONDecoder> decoder_;
    std::optional<std::filesystem::path> containerURLOverride_;
};

} // namespace brinkvault
