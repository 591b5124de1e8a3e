#include "platform/FileQuarantine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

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

// Orders copies by their time, then by their "-N" counter (a bare stamp counts as 1).
std::pair<std::string, long> orderKey(const std::string& suffix) {
    const auto dash = suffix.find('-');
    if (dash == std::string::npos) return {suffix, 1};
    const std::string counter = suffix.substr(dash + 1);
    const bool digits = !counter.empty() && counter.size() < 9 &&
                        std::all_of(counter.begin(), counter.end(), [](unsigned char c) { return std::isdigit(c); });
    return {suffix.substr(0, dash), digits ? std::stol(counter) : 0};
}

} // namespace

fs::path quarantine(const fs::path& file, Date now) {
    const std::string base = prefixOf(file) + compactTimestamp(now);
    for (int attempt = 1;; ++attempt) {
        const fs::path destination = file.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        try {
            FileSystem::moveItem(file, destination);
        } catch (const FileError& error) {
            if (error.code() == FileErrorCode::fileWriteFileExists && attempt < 1000) continue;
            throw;
        }
        ::chmod(destination.c_str(), 0600);
        const auto copies = copiesOf(file);
        for (std::size_t index = 0; index + keptCopies < copies.size(); ++index) {
            std::error_code ignored;
            fs::remove(copies[index], ignored);
        }
        return destination;
    }
}

std::vector<fs::path> copiesOf(const fs::path& file) {
    const std::string prefix = prefixOf(file);
    std::vector<std::pair<std::pair<std::string, long>, fs::path>> found;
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
    for (const fs::path& copy : copiesOf(file)) {
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
}

} // namespace brinkvault::platform::FileQuarantine
