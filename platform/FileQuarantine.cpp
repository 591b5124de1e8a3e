#include "platform/FileQuarantine.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/Crypto.h"
#include "platform/FileSystem.h"

namespace brinkvault::platform::FileQuarantine {
namespace {

namespace fs = std::filesystem;

std::string prefixOf(const fs::path& file) { return file.filename().string() + ".corrupt-"; }

// "20261213T101500Z" from "2026-12-13T10:15:00Z".
std::string compactTimestamp(Date now) {
    std::string stamp;
    for (const char character : ISO8601::format(now)) {
        if (character != '-' && character != ':') stamp += character;
    }
    return stamp;
}

// Orders copies by their time, then by their "-N" counter: a bare stamp counts as 1, a
// counter that is no number as 0, and one too long to count as the largest, so a long
// counter still sorts after the shorter ones of its second.
using OrderKey = std::pair<std::string, std::uint64_t>;
OrderKey orderKey(const std::string& suffix) {
    const auto dash = suffix.find('-');
    if (dash == std::string::npos) return {suffix, 1};
    const std::string_view counter = std::string_view(suffix).substr(dash + 1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(counter.data(), counter.data() + counter.size(), value);
    if (counter.empty() || end != counter.data() + counter.size()) value = 0;
    else if (error == std::errc::result_out_of_range) value = std::numeric_limits<std::uint64_t>::max();
    return {suffix.substr(0, dash), value};
}

// Removes one set-aside copy whatever it is; a link goes itself, never what it names.
void removeCopy(const fs::path& copy) {
    std::error_code ignored;
    fs::remove_all(copy, ignored);
}

// Private to the owner without following a link (a link's own mode cannot change, and
// what it names is not ours to change). A folder keeps its search bit, so it can still
// be listed and pruned.
void makePrivate(const fs::path& entry) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
    ::chmod(entry.c_str(), S_ISDIR(status.st_mode) ? 0700 : 0600);
}

// Keeps the newest copies of `file`, `kept` among them whatever its name sorts as: a clock
// that stepped back, or a name left by someone else, can make the copy just set aside look
// the oldest, and it may be the only one of what could not be read. A copy stamped later
// than `stamp`, the time of the copy just made, cannot be newer than it (the clock ran
// ahead and was put right, or someone else chose the name), so such copies count as older
// than every copy stamped at or before it; otherwise they would outlive every copy made now.
void pruneBeside(const fs::path& file, const fs::path& kept, const std::string& stamp) {
    auto others = copiesOf(file);
    std::erase(others, kept);
    const std::size_t prefixLength = prefixOf(file).size();
    std::stable_partition(others.begin(), others.end(), [&](const fs::path& copy) {
        return orderKey(copy.filename().string().substr(prefixLength)).first > stamp;
    });
    const std::size_t keptOthers = keptCopies - 1;
    for (std::size_t index = 0; index + keptOthers < others.size(); ++index) removeCopy(others[index]);
}

// Moves `source` to the first free copy name of `file` for `now`, makes it private and
// prunes the oldest copies beyond keptCopies.
fs::path moveAside(const fs::path& source, const fs::path& file, Date now) {
    const std::string stamp = compactTimestamp(now);
    const std::string base = prefixOf(file) + stamp;
    // After the newest copy of this second, never in a name that pruning freed: a copy
    // there would count as the oldest and be pruned at once.
    std::uint64_t first = 1;
    for (const fs::path& copy : copiesOf(file)) {
        const auto key = orderKey(copy.filename().string().substr(prefixOf(file).size()));
        if (key.first == stamp && key.second != std::numeric_limits<std::uint64_t>::max()) {
            first = std::max(first, key.second + 1);
        }
    }
    for (std::uint64_t attempt = first, tries = 0;; ++attempt, ++tries) {
        const fs::path destination = file.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        try {
            FileSystem::moveItem(source, destination);
        } catch (const FileError& error) {
            if (error.code() == FileErrorCode::fileWriteFileExists && tries < 1000) continue;
            throw;
        }
        makePrivate(destination);
        pruneBeside(file, destination, stamp);
        return destination;
    }
}

} // namespace

fs::path quarantine(const fs::path& file, Date now) { return moveAside(file, file, now); }

fs::path keepCopy(const fs::path& file, std::span<const std::uint8_t> bytes, Date now) {
    // Written whole under a name of its own first, so a copy name never holds part of it.
    const fs::path staging = file.parent_path() / ("." + file.filename().string() + ".incoming-" + randomUUID());
    FileSystem::writeAtomically(staging, bytes, 0600);
    try {
        return moveAside(staging, file, now);
    } catch (...) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        throw;
    }
}

std::vector<fs::path> copiesOf(const fs::path& file) {
    const std::string prefix = prefixOf(file);
    std::vector<std::pair<OrderKey, fs::path>> found;
    std::vector<std::string> names;
    try {
        names = FileSystem::contentsOfDirectory(file.parent_path());
    } catch (const FileError&) {
        return {};
    }
    for (const std::string& name : names) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            found.push_back({orderKey(name.substr(prefix.size())), file.parent_path() / name});
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> copies;
    for (auto& entry : found) copies.push_back(std::move(entry.second));
    return copies;
}

void removeCopiesOf(const fs::path& file) {
    for (const fs::path& copy : copiesOf(file)) removeCopy(copy);
}

} // namespace brinkvault::platform::FileQuarantine
