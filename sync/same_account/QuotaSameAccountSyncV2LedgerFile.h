#pragma once
// The file under a same-account ledger (push outbox, engine shadow): where it lives, the
// lenient read of loads, and the careful read-then-write of record operations. A file
// that is present but does not decode is set aside (FileQuarantine) before the next
// write, with one "store_quarantined" observation; a file that cannot be read at all
// (too large, not a regular file, a read error) fails the write, so nothing unread is
// ever overwritten; only a store whose file is a cache (the mirror) reads with
// readForReplace, which sets aside an entry that can never be read (not a regular file,
// too large) but still fails on a read error. Reads take regular files only, never block
// and stop at a size cap.
// A plain value holding its configuration; locking is the owning store's work.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"

namespace brinkvault {

// How a ledger file and the folders it needs are created, and the component its
// observations are recorded under.
struct QuotaLedgerFileSettings {
    std::string observationComponent = "same_account_sync_v2";
    unsigned fileMode = 0644;
    unsigned folderMode = 0755;
};

class QuotaSameAccountSyncV2LedgerFile {
public:
    // A ledger file larger than this is not read: it cannot be one this system wrote.
    static constexpr std::uint64_t maximumFileBytes = 64ull * 1024 * 1024;

    using Settings = QuotaLedgerFileSettings;

    // `storeLabel` is the "store" detail of observations ("push_outbox").
    QuotaSameAccountSyncV2LedgerFile(QuotaSyncConfiguration configuration,
                                     std::shared_ptr<platform::FileManager> fileManager,
                                     std::optional<std::filesystem::path> baseURL, std::string fileName,
                                     std::string storeLabel, Settings settings = {});

    // The base directory (given, else the app group's container) and the file name.
    // Throws QuotaSnapshotStoreError::missingAppGroupContainer(appGroupID) without either.
    std::filesystem::path stateURL() const;

    // Whole-file bytes, or none: no location, no file, or any read failure. Never throws.
    std::optional<platform::Data> readLenient() const;

    // The file decoded as `State`, or `empty` for no location, no file, a read failure or
    // bytes that do not decode: what the stores' load() gives. Never throws.
    template <typename State>
    State decodeLenient(const platform::JSONDecoder& decoder, State empty) const {
        if (const auto bytes = readLenient()) {
            try {
                return decoder.decode<State>(*bytes);
            } catch (const Error&) {
            }
        }
        return empty;
    }

    // What a write starts from.
    enum class Found { missing, decoded, undecodable, unreadable };
    template <typename State>
    struct ReadForWrite {
        State state;
        Found found = Found::missing;
    };

    // Reads and decodes the file at `url` for a write; a missing or undecodable file
    // gives `empty`. Any other read failure is thrown.
    template <typename State>
    ReadForWrite<State> readForWrite(const std::filesystem::path& url, const platform::JSONDecoder& decoder,
                                     State empty) const {
        const auto bytes = readStrict(url);
        if (!bytes) return {std::move(empty), Found::missing};
        try {
            return {decoder.decode<State>(*bytes), Found::decoded};
        } catch (const Error&) {
            return {std::move(empty), Found::undecodable};
        }
    }

    // As readForWrite, for a file that is only a cache of what can be fetched again: an
    // entry that no read will ever take (too large, a folder, a FIFO, a link loop) gives
    // `empty` and Found::unreadable, so that write() sets it aside instead of failing on
    // every call. A read that fails (an I/O error, too many open files) says nothing
    // about what is stored and is thrown, so the write keeps the file.
    template <typename State>
    ReadForWrite<State> readForReplace(const std::filesystem::path& url, const platform::JSONDecoder& decoder,
                                       State empty) const {
        try {
            return readForWrite<State>(url, decoder, empty);
        } catch (const platform::FileError& error) {
            if (!isNeverReadable(error)) throw;
            return {std::move(empty), Found::unreadable};
        }
    }

    // Creates the parent folder, sets an undecodable or unreadable entry aside when
    // `found` says so (recording the observation for `caller`), and replaces the file
    // with `bytes`.
    void write(const std::filesystem::path& url, const platform::Data& bytes, Found found,
               const std::string& caller) const;

    // One read-modify-write of the file at `url` as a single step: the folder created,
    // `processMutex` held against this process's threads and an exclusive flock on
    // "<file>.lock" against other programs. `change` edits the decoded state (or `empty`
    // for a missing or undecodable file); the result is encoded and written. Returns the
    // state written; any error is thrown and the file keeps its content.
    template <typename State, typename Change>
    State lockedReadModifyWrite(const std::filesystem::path& url, std::mutex& processMutex,
                                const platform::JSONDecoder& decoder, const platform::JSONEncoder& encoder,
                                State empty, const std::string& caller, Change&& change) const {
        const std::lock_guard processLock(processMutex);
        createParentDirectory(url);
        const platform::FileLock fileLock(lockURL(url));
        auto current = readForWrite<State>(url, decoder, std::move(empty));
        change(current.state);
        const platform::Data bytes = encoder.encode(current.state);
        write(url, bytes, current.found, caller);
        return std::move(current.state);
    }

    // Removes the file like remove(), under the same two locks; nothing to do when the
    // folder was never made.
    void lockedRemove(const std::filesystem::path& url, std::mutex& processMutex) const;

    // "<file>.lock" beside the file.
    static std::filesystem::path lockURL(const std::filesystem::path& url);

    // Whether the file's folder is there, so a removal has anything to do; a look that
    // failed throws rather than answer "never written".
    static bool hasParentFolder(const std::filesystem::path& url);

    // Creates the file's folder with intermediates (an existing one is fine).
    void createParentDirectory(const std::filesystem::path& url) const;

    // Removes the file and its set-aside copies; a missing file is success, a look at it
    // that failed is not.
    void remove(const std::filesystem::path& url) const;

    const QuotaSyncConfiguration& configuration() const { return configuration_; }

private:
    // The entry itself can never be read as a file (not a regular file, over the cap, a
    // link loop); any other read error may pass and hides what is stored.
    static bool isNeverReadable(const platform::FileError& error);

    // The file's bytes, none when it is missing; other failures throw.
    std::optional<platform::Data> readStrict(const std::filesystem::path& url) const;

    QuotaSyncConfiguration configuration_;
    std::shared_ptr<platform::FileManager> fileManager_;
    std::optional<std::filesystem::path> baseURL_;
    std::string fileName_;
    std::string storeLabel_;
    Settings settings_;
};

// The coders of both ledgers: pretty-printed, sorted keys, whole-second ISO dates.
platform::JSONEncoder makeSameAccountLedgerEncoder();
platform::JSONDecoder makeSameAccountLedgerDecoder();

} // namespace brinkvault
