#pragma once
// Files and folders of this device: the app-group container, Application Support, the
// private temporary directory, whole-file reads and atomic replacement.
// Every function may be called from any thread; failures throw FileError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/FileError.h"

namespace brinkvault::platform::FileSystem {

// $BRINKVAULT_HOME/GroupContainers/<identifier>, created 0700 on lookup (creation is
// best effort: a failure shows up at the first write). No container for an identifier
// that is blank or could leave that folder ("/", "\\", NUL, "." or "..").
std::optional<std::filesystem::path> appGroupContainer(const std::string& identifier);

// $BRINKVAULT_HOME/ApplicationSupport, created 0700 on lookup.
std::filesystem::path applicationSupportDirectory();

// $BRINKVAULT_HOME/tmp, created 0700 on lookup; never the shared /tmp.
std::filesystem::path temporaryDirectory();

// Reads a file that another program may have put in place: the one way stores read.
// The item is opened without blocking (a FIFO with no writer, a device) and read only
// when it is a regular file (symbolic links followed); anything else throws
// fileReadCorruptFile (259) without a single byte read. A file larger than
// `maximumBytes`, or one that grows past it while being read, throws fileReadTooLarge
// (263). A missing file throws fileReadNoSuchFile (260), no permission 257, anything
// else fileReadUnknown (256). Never blocks on the item, never holds more than
// `maximumBytes` + 64 KiB of it in memory.
Data readFile(const std::filesystem::path& path, std::uint64_t maximumBytes);

// As above, for files this system alone writes and whose size it bounds itself
// (copies of its own databases); still regular files only and never blocking.
Data readFile(const std::filesystem::path& path);

// Test hook, process-wide: of the later readFile and contentsOfDirectory calls for
// exactly `path`, the first `skipped` go through and the `failing` after them fail as an
// I/O error does (fileReadUnknown, EIO), so a test can fail one read of a sequence. Arming
// again replaces the faults; failing 0 disarms. pendingReadFaultsForTesting() counts those
// not yet used.
void failReadsForTesting(const std::filesystem::path& path, int skipped, int failing);
int pendingReadFaultsForTesting();

// Test hook, process-wide, as failReadsForTesting: the looks at exactly `path` (itemType,
// fileExists, isDirectory, attributesOfItem, and the look of removeItemBelow,
// removeItemBelowIfPresent, attributesOfItemBelow and itemsBelow at their item or at a
// folder on the way that would not open as one) fail as an I/O error does. The lenient
// fileExists and isDirectory then answer false, the others throw.
void failStatusChecksForTesting(const std::filesystem::path& path, int skipped, int failing);
int pendingStatusCheckFaultsForTesting();

// Whether an atomic write waits until the bytes are on disk before renaming.
enum class Flush { toDisk, none };

// Replaces `path` with `bytes`: a temporary file in the same folder is written, flushed
// (Flush::toDisk) and renamed over the target, so a reader sees the old or the new file,
// never a part. The file gets exactly `mode` (0600 for secrets), whatever the umask.
// The parent folder is never created: a missing one throws fileNoSuchFile (4). On any
// failure the old file stays as it was and no temporary file is left behind.
// The temporary is ".<name>.<16 hex digits>.tmp", created exclusively (never through a
// symbolic link). Before writing, such temporaries of this target older than
// staleTemporarySeconds (left by a process killed mid-write) are removed; nothing else in
// the folder is touched, and a younger one may be another writer's, so it stays.
inline constexpr std::int64_t staleTemporarySeconds = 60;

void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, unsigned mode = 0644,
                     Flush flush = Flush::toDisk);

// Whether `name` is `prefix`, then `hexDigits` lower-case hexadecimal digits, then
// `suffix`: the form of names made with a random part (temporaries, stages), which a
// writer that left one behind looks for to remove it.
bool hasRandomNamePart(std::string_view name, std::string_view prefix, std::size_t hexDigits,
                       std::string_view suffix);

// Appends `bytes` to the end of an existing file in one write; a missing file throws.
void appendToFile(const std::filesystem::path& path, const Data& bytes);

// Creates a folder with `mode`. Without intermediates, a missing parent throws
// fileNoSuchFile (4) and an existing item fileWriteFileExists (516); with intermediates,
// an existing folder is success and missing parents are created with the same mode.
void createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories, unsigned mode = 0755);

// Removes a file, or a folder with everything in it. A missing item throws fileNoSuchFile (4).
void removeItem(const std::filesystem::path& path);

// Moves an item; an existing destination is never replaced (fileWriteFileExists, 516).
void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination);

// Swaps two existing items in one step, each taken as itself (a file, a folder or a
// link): a reader finds the one or the other at each path, never nothing. False, with
// nothing changed, on a file system that cannot swap; other failures throw FileError.
bool exchangeItems(const std::filesystem::path& first, const std::filesystem::path& second);

// Whether anything exists at `path` (a dangling symbolic link counts as nothing). Lenient:
// a look that fails for any reason answers false, so never decide a write or a removal
// on them; itemType tells "nothing there" from a look that failed.
bool fileExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);

enum class ItemType { none, regularFile, directory, symbolicLink, other };
enum class FollowLinks { no, yes };

// What lies at `path`: the item itself, or with FollowLinks::yes what a link leads to (a
// dangling link is none). `none` only when nothing is there: the item is missing (ENOENT)
// or something on the way is not a folder (ENOTDIR). Any other failed look (EIO, EACCES,
// ELOOP, ...) throws FileError: a check that could not be made is not "absent".
ItemType itemType(const std::filesystem::path& path, FollowLinks followLinks = FollowLinks::no);

struct FileAttributes {
    std::uint64_t size = 0;
    Date modificationDate;
    bool isDirectory = false;
    bool isRegularFile = false;
    unsigned permissions = 0; // the mode's permission bits, e.g. 0600
};

// Attributes of the item itself; a missing item throws fileReadNoSuchFile (260).
FileAttributes attributesOfItem(const std::filesystem::path& path);
std::uint64_t fileSize(const std::filesystem::path& path);

// Sets the modification date of the item itself (a symbolic link is not followed).
void setModificationDate(const std::filesystem::path& path, Date date);

// Names of the folder's entries (hidden ones included, "." and ".." not), sorted bytewise.
std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path);

// Deletes, recursive walks and size counts that never follow a symbolic link. A folder
// link that the user made inside the device home may be followed by reads and writes;
// these never pass through one. `root` (the device home) is opened as it is, even when
// it is itself a link; every component of `path` below it is opened from there with
// O_NOFOLLOW (openat), so a link at any component stops the call. `path` must lie below
// `root` (compared as written, after "." and ".." are resolved lexically): otherwise
// each throws fileWriteInvalidFileName (514) or fileReadInvalidFileName (258).

// Removes the item (a file, a link itself, or a folder with everything in it, walked by
// descriptors: links inside are removed as links, never entered). Returns false, having
// removed nothing, when the item is missing or a component on the way to it is a link
// or not a folder: it is then out of this home's reach. Other failures throw FileError.
bool removeItemBelow(const std::filesystem::path& root, const std::filesystem::path& path);

// As removeItemBelow, for a removal that must take effect or fail: false only when nothing
// is there (the item or a folder on the way is missing, or something on the way is not a
// folder); a link on the way is refused with a FileError (ELOOP), as writes refuse one,
// since what lies behind it would stay while the caller took it for removed.
bool removeItemBelowIfPresent(const std::filesystem::path& root, const std::filesystem::path& path);

// The attributes of the item itself (a link is not followed); none when it is missing or
// a component on the way to it is a link or not a folder. Other failures throw.
std::optional<FileAttributes> attributesOfItemBelow(const std::filesystem::path& root,
                                                    const std::filesystem::path& path);

struct ItemBelow {
    std::filesystem::path relativePath;
    FileAttributes attributes; // the item itself
};

// Every item below the folder `path`, relative to it and sorted, with its attributes:
// hidden entries (and so hidden folders' insides) are skipped, and a link is listed but
// never entered. Empty when `path` is missing, not a folder, or is or passes through a
// link. A folder that cannot be read throws FileError.
std::vector<ItemBelow> itemsBelow(const std::filesystem::path& root, const std::filesystem::path& path);

// ---- Test hook ----

// The steps by which the functions above change the disk. An atomic write takes five, in
// this order: it creates, writes, flushes (Flush::toDisk only), closes and renames its
// temporary file; creating a folder, removing, moving, swapping and appending take one.
enum class WriteStep { createFile, writeFile, flushFile, closeFile, renameFile, createFolder, removeItem,
                       moveItem, exchangeItems, appendFile };

// Called before each step with the step and the item it concerns (an atomic write's
// target, a move's source): an errno it returns fails the step as though its system call
// had, and 0 lets it run. For tests that fail, or end the process at, a chosen step; the
// hook is process-wide and may be called from any thread. An empty one removes it.
using WriteStepHook = std::function<int(WriteStep step, const std::filesystem::path& path)>;
void setWriteStepHookForTesting(WriteStepHook hook);

} // namespace brinkvault::platform::FileSystem
