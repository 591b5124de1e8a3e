#pragma once
// Setting aside a store's file that is present but does not decode (or, for a store that
// is only a cache, cannot be read at all), so the store can write a good one without
// destroying what was there: the entry is renamed beside itself to
// "<name>.corrupt-<UTC yyyyMMdd'T'HHmmss'Z'>" ("-2", "-3", … within one second), made
// private to its owner (it may hold tokens), and only three such copies of that file are
// kept: the one being made and the two stamped nearest it, before or after (a clock that
// ran ahead and was put right stamps recent copies later than now). Whatever the entry is
// (a file, a folder, a FIFO, a link), it is the entry itself that moves and is pruned: a
// link is never followed.
// Any thread; failures throw FileError and leave the file where it was.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brinkvault::platform::FileQuarantine {

// How many set-aside copies of one file are kept.
inline constexpr std::size_t keptCopies = 3;

// Renames `file` and returns where it went; `now` names the copy.
std::filesystem::path quarantine(const std::filesystem::path& file, Date now);

// Keeps `bytes` that never were a file of their own (a value read from elsewhere) as a
// set-aside copy of `file`, under the same naming and with the same pruning; `file`
// itself is not touched. The folder must exist. Returns the copy's path.
std::filesystem::path keepCopy(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, Date now);

// The set-aside copies of `file`, oldest first; none when its folder is missing. A folder
// that cannot be listed throws FileError: it may hold copies.
std::vector<std::filesystem::path> copiesOf(const std::filesystem::path& file);

// Removes `file`'s set-aside copies (they go with their file), each from its folder
// without following a link. Throws as copiesOf does, and, once every copy was tried, the
// first removal that failed: a copy stays (it may hold tokens).
void removeCopiesOf(const std::filesystem::path& file);

} // namespace brinkvault::platform::FileQuarantine
