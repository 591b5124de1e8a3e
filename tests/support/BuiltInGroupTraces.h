#pragma once
// For tests of a process whose bundle property list cannot be read for a while
// (FailingFileReads on it): an information list naming this build's app group, and what
// lies on disk under the built-in group's names, where such a process must store nothing.

#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <utility>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Data.h"
#include "platform/DeviceHome.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"

namespace brinkvault::testsupport {

// Writes "Info.plist" into `folder`, naming `appGroupID` as the app group, with `more`
// keys; its path.
inline std::filesystem::path writeInformationList(const std::filesystem::path& folder, const std::string& appGroupID,
                                                  platform::PropertyListDictionary more = {}) {
    const auto path = folder / "Info.plist";
    more.insert_or_assign("QuotaAppGroupID", platform::PropertyListValue(appGroupID));
    const platform::Data xml = platform::PropertyList::xmlData(platform::PropertyListValue(std::move(more)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(xml.data()), std::streamsize(xml.size()));
    return path;
}

// The built-in group's user-defaults suite file and app-group container in this device
// home, those that exist: a container is made by its first lookup, a suite by its first
// write.
inline std::vector<std::filesystem::path> builtInGroupTraces() {
    const std::string group(QuotaSyncDefaults::fallbackAppGroupID);
    std::vector<std::filesystem::path> traces;
    for (const auto& path : {platform::UserDefaults::suite(group)->filePath(),
                             platform::DeviceHome::home() / "GroupContainers" / group}) {
        if (std::filesystem::exists(path)) traces.push_back(path);
    }
    return traces;
}

} // namespace brinkvault::testsupport
