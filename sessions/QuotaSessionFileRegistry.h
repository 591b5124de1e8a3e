#pragma once
// What incremental session import has read of each session file, one row per path,
// source, provider and capture mode, in "quota-session-file-registry.sqlite" in the
// app-group container (or the override folder).
// Copies of a registry share one connection and run their operations one at a time under
// its lock, so a registry may be used from several threads; other processes wait up to
// the busy timeout (2,000 ms) for the file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "persistence/SQLiteConnectionHolder.h"
#include "sessions/QuotaSessionFileRegistryEntry.h"
#include "sessions/QuotaSessionFileRegistryError.h"

namespace brinkvault {

class QuotaSessionFileRegistry {
public:
    static constexpr std::string_view defaultFilename = "quota-session-file-registry.sqlite";
    static constexpr std::string_view tableName = "session_file_registry";

    // Opens nothing; the first operation opens and sets up the file.
    explicit QuotaSessionFileRegistry(QuotaSyncConfiguration configuration,
                                      std::string databaseFilename = std::string(defaultFilename),
                                      std::optional<std::filesystem::path> containerURLOverride = std::nullopt);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::string& databaseFilename() const { return databaseFilename_; }
    const std::optional<std::filesystem::path>& containerURLOverride() const { return containerURLOverride_; }

    // Every operation below but walCheckpoint throws QuotaSessionFileRegistryError, or the
    // file system's error from creating the folder.

    // Inserts, or replaces every other column of the row with the same path (standardised),
    // source, provider and capture mode.
    void upsert(const QuotaSessionFileRegistryEntry& entry) const;
    // Any one matching row of any source when `sourceID` is absent.
    std::optional<QuotaSessionFileRegistryEntry> load(const std::string& path, const std::optional<std::string>& sourceID,
                                                      const std::string& providerID,
                                                      QuotaSessionContentCaptureMode captureMode) const;
    // Every source's rows when `sourceID` is absent.
    void remove(const std::string& path, const std::optional<std::string>& sourceID, const std::string& providerID,
                QuotaSessionContentCaptureMode captureMode) const;
    // Every row of the provider.
    void remove(const std::string& providerID) const;
    void removeAll() const;
    // Rows matching every given filter, newest updatedAt first, then path and capture mode.
    // Rows with an unknown capture mode are left out.
    std::vector<QuotaSessionFileRegistryEntry> list(const std::optional<std::string>& providerID,
                                                    const std::optional<QuotaSessionContentCaptureMode>& captureMode,
                                                    const std::optional<std::string>& sourceID) const;
    // Truncating WAL checkpoint; swallows every failure, a missing container too.
    void walCheckpoint() const;

    // "<device, low 32 bits as signed decimal>:<inode>" of the file at `url` (links
    // followed); nothing when it cannot be examined.
    static std::optional<std::string> fileIdentifier(const std::filesystem::path& url);
    // The path as the registry stores it: absolute (from the current folder), "." and
    // repeated separators dropped, ".." resolved, all lexically.
    static std::string standardizedPath(const std::string& path);

    // The database file: the override, else the app group's container, plus the file name.
    std::filesystem::path databaseURL() const;
    const std::shared_ptr<SQLiteConnectionHolder>& connectionHolder() const { return connectionHolder_; }

private:
    template <typename Body>
    auto withConnection(Body&& body) const;

    QuotaSyncConfiguration configuration_;
    std::string databaseFilename_;
    std::optional<std::filesystem::path> containerURLOverride_;
    std::shared_ptr<SQLiteConnectionHolder> connectionHolder_;
};

} // namespace brinkvault
