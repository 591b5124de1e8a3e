#pragma once
// Setting aside a store's file that is present but does not decode, so the store can
// write a good one without destroying what was there: the file is renamed beside itself
// to "<name>.corrupt-<UTC yyyyMMdd'T'HHmmss'Z'>" ("-2", "-3", … within one second), made
// 0600 (it may hold tokens), and only the newest three such copies of that file are kept.
// Any thread; failures throw FileError and leave the file where it was.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brinkvault::platform::FileQuarantine {

// How many set-aside copies of one file are kept.
inline constexpr std::size_t keptCopies = 3;

// Renames `file` and returns where it went; `now` names the copy.
std::filesystem::path quarantine(const std::filesystem::path& file, Date now);

// The set-aside copies of `file`, oldest first.
std::vector<std::filesystem::path> copiesOf(const std::filesystem::path& file);

// Removes `file`'s set-aside copies (they go with their file).
void removeCopiesOf(const std::filesystem::path& file);

} // namespace brinkvault::platform::FileQuarantine
