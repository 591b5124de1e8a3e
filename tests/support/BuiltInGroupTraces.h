#pragma once
// For tests of a process whose bundle property list cannot be read for a while
// (FailingFileReads on it): an information list naming this build's app group, what lies
// on disk under the built-in group's names, where such a process must store nothing, and
// a caller's answers across one failed read of the list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Data.h"
#include "platform/DeviceHome.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "support/FailingFileReads.h"
#include "support/FreshProcess.h"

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

// A call that answers one line, or "unknown configuration" when it throws
// QuotaSyncConfigurationUnknownError.
using CallerAnswer = std::function<std::string()>;
inline std::string answerOf(const CallerAnswer& call) {
    try {
        return call();
    } catch (const QuotaSyncConfigurationUnknownError&) {
        return "unknown configuration";
    }
}

// The body of a role, in a process that has not resolved its configuration yet: with the
// information list of the first argument named by the environment, the caller that
// `prepare` makes for the second argument is called while the first read of that list
// fails as an I/O error does, then again. Prints its two answers around whether the fault
// was used.
inline int printAnswersAcrossOneFailedRead(const std::vector<std::string>& arguments,
                                           const std::function<CallerAnswer(const std::string& name)>& prepare) {
    ::setenv("BRINKVAULT_BUNDLE_INFO", arguments.at(0).c_str(), 1);
    const CallerAnswer call = prepare(arguments.at(1));
    const FailingFileReads failingRead(arguments.at(0), 0, 1);
    std::cout << answerOf(call) << std::endl;
    std::cout << "faults left " << failingRead.pending() << std::endl;
    std::cout << answerOf(call) << std::endl;
    return 0;
}

// Runs `role` (a printAnswersAcrossOneFailedRead) for the caller `name` with the list at
// `infoPath`, and expects its two answers and nothing under the built-in group's names.
inline void expectAnswersAcrossOneFailedRead(const FreshProcessRole& role, const std::filesystem::path& infoPath,
                                             const std::string& name, const std::string& whileUnreadable,
                                             const std::string& onceRead) {
    FreshProcess process(role, {infoPath.string(), name}, 60);
    EXPECT_EQ(process.readLine(), whileUnreadable);
    EXPECT_EQ(process.readLine(), "faults left 0");
    EXPECT_EQ(process.readLine(), onceRead);
    EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(builtInGroupTraces(), std::vector<std::filesystem::path>());
}

} // namespace brinkvault::testsupport
