#pragma once
// Helpers of the maintenance tests: files of known sizes in an app-group container, what a
// container holds after an operation, and raw row counts of the core's databases.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/sqlite/SQLite.h"

namespace brinkvault::maintenance_test_support {

namespace fs = std::filesystem;

// A regular file of `size` bytes, its folders made on the way.
inline void writeSized(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

inline void makeFIFO(const fs::path& path) { ::mkfifo(path.c_str(), 0600); }

// Every item below `folder` (links listed, never entered), relative, sorted.
inline std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        names.insert(it->path().lexically_relative(folder).string());
    }
    return names;
}

// Rows of `table`, counted by a connection of the test's own.
inline std::int64_t rowCount(const fs::path& database, const std::string& table) {
    auto connection = platform::sqlite::Connection::open(database, SQLITE_OPEN_READONLY);
    auto statement = connection.prepare("SELECT COUNT(*) FROM " + table);
    statement.step();
    return statement.columnInt64(0);
}

inline void execute(const fs::path& database, const std::string& sql) {
    platform::sqlite::Connection::open(database).execute(sql);
}

} // namespace brinkvault::maintenance_test_support
