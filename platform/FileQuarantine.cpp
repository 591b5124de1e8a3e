#include "platform/FileQuarantine.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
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

// Removes one set-aside copy whatever it is, from its folder by descriptors: a link goes
// itself, never what it names, and a folder's links are never entered. One gone already
// is no failure; any other throws FileError.
void removeCopy(const fs::path& copy) {
    const fs::path folder = copy.has_parent_path() ? copy.parent_path() : fs::path(".");
    (void)FileSystem::removeItemBelow(folder, copy);
}

// Private to the owner without following a link (a link's own mode cannot change, and
// what it names is not ours to change). A folder keeps its search bit, so it can still
// be listed and pruned.
void makePrivate(const fs::path& entry) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
    ::chmod(entry.c_str(), S_ISDIR(status.st_mode) ? 0700 : 0600);
}

// The time a copy's stamp ("20261213T101500Z") names, or none when it names none.
std::optional<Date> stampDate(std::string_view stamp) {
    if (stamp.size() != 16 || stamp[8] != 'T' || stamp[15] != 'Z') return std::nullopt;
    std::string iso;
    iso.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-").append(stamp.substr(6, 2));
    iso.append("T").append(stamp.substr(9, 2)).append(":").append(stamp.substr(11, 2)).append(":");
    iso.append(stamp.substr(13, 2)).append("Z");
    return ISO8601::parse(iso);
}

// How far a copy lies from the one just made, larger being farther: a stamp that names no
// time is the farthest; then the distance between the stamps, in either direction; at one
// distance a stamp after the new one's (the clock ran ahead, or someone else chose the name)
// before one at or before it; within one second, the smaller "-N" counter.
using Farness = std::tuple<bool, double, bool, std::uint64_t>;
Farness farness(const OrderKey& copy, Date made) {
    const auto stamped = stampDate(copy.first);
    if (!stamped) return {true, 0, false, 0};
    const double distance = stamped->timeIntervalSince(made);
    return {false, std::abs(distance), distance > 0, std::numeric_limits<std::uint64_t>::max() - copy.second};
}

// Keeps the copies of `file` nearest in time to `kept`, the copy just made from `stamp`, and
// `kept` itself whatever its name sorts as: it may be the only one of what could not be read.
// Nearest rather than newest by name: a clock that ran ahead and was put right leaves copies
// stamped later than every copy made now, and a clock that stepped back makes the copy just
// made look the oldest. Copies stamped years away, or with no readable stamp, go first.
void pruneBeside(const fs::path& file, const fs::path& kept, const std::string& stamp, Date now) {
    const std::size_t prefixLength = prefixOf(file).size();
    const Date made = stampDate(stamp).value_or(now);
    std::vector<std::pair<Farness, fs::path>> others;
    std::vector<fs::path> copies;
    try {
        copies = copiesOf(file);
    } catch (const FileError&) {
        return; // pruning is housekeeping: the next copy made prunes again
    }
    for (fs::path& copy : copies) {
        if (copy == kept) continue;
        others.emplace_back(farness(orderKey(copy.filename().string().substr(prefixLength)), made), std::move(copy));
    }
    // Stable, so copies as far as each other (names without a stamp) go in name order.
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& first, const auto& second) { return first.first > second.first; });
    const std::size_t keptOthers = keptCopies - 1;
    for (std::size_t index = 0; index + keptOthers < others.size(); ++index) {
        try {
            removeCopy(others[index].second);
        } catch (const FileError&) {
            // Housekeeping: the next copy made prunes again.
        }
    }
}

// Moves `source` to the first free copy name of `file` for `now`, makes it private and
// prunes the oldest copies beyond keptCopies.
fs::path moveAside(const fs::path& source, const fs::path& file, Date now) {
    const std::string stamp = compactTimestamp(now);
    const std::string base = prefixOf(file) + stamp;
    // After the newest copy of this second, never in a name that pruning freed: a copy
    // there would count as the oldest and be pruned at once.
    std::uint64_t first = 1;
    std::vector<fs::path> copies;
    try {
        copies = copiesOf(file);
    } catch (const FileError&) {
        // The no-replace move below still never takes a name in use.
    }
    for (const fs::path& copy : copies) {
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
        pruneBeside(file, destination, stamp, now);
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
    } catch (const FileError& error) {
        // A folder that could not be listed may hold copies: not "none" to a removal.
        if (error.isNoSuchFile()) return {};
        throw;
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
    // Every copy is tried: one that stays must not keep the others.
    std::exception_ptr firstFailure;
    for (const fs::path& copy : copiesOf(file)) {
        try {
            removeCopy(copy);
        } catch (const FileError&) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

} // namespace brinkvault::platform::FileQuarantine
