// The widget host on a device home where another program put FIFOs, links and leftovers
// in the stores' places, and where several host processes run at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "platform/widgetkit/WidgetHost.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace quota_widget_host_hostile_files_tests {

using namespace brinkvault;
namespace fs = std::filesystem;

// Holds the device home that each test copies before it begins, including the group container
// named after appGroup.
const std::string fixtureDirectory = std::string(BV_TEST_DATA_DIR) + "/quota-timeline";
// Names both the group container folder and the defaults plist, with its lock file and
// temporaries, that the tests tamper with.
const std::string appGroup = "group.com.example.brinkvault.shared";

// The host's exit code for one command.
int runHost(const std::vector<std::string>& arguments) {
    // Output and errors are discarded; callers see only the exit code.
    std::ostringstream out;
    std::ostringstream err;
    platform::widgetkit::WidgetHost host(BrinkvaultQuotaWidgetBundle::body());
    return host.run(arguments, out, err);
}

const std::vector<std::string> smallTimeline = {"timeline", "--kind", "BrinkvaultQuotaWidget", "--family", "small"};

// An intent run that advances the page of the widget keyed widgetKey; pageCount is passed as the
// text given.
std::vector<std::string> pageAdvance(const std::string& widgetKey, const std::string& pageCount) {
    return {"run-intent", "--intent", "ChangeQuotaWidgetPageIntent", "--param", "widgetKey=" + widgetKey,
            "--param",    "direction=next", "--param", "pageCount=" + pageCount};
}

// A host process asked for the small timeline, then to advance a page, which also writes
// the app group's defaults. With the argument "timeline must succeed", 1 when the
// timeline fails; else it only has to end. A fresh process with a deadline, so that a read
// that blocks fails the test instead of hanging it.
const testsupport::FreshProcessRole timelineAndPageAdvance(
    "QuotaWidgetHostHostileFilesTests.timelineAndPageAdvance", [](const std::vector<std::string>& arguments) {
        // Only this exact argument makes a failing timeline count. Without it the process passes
        // as long as it ends, and the page advance is never checked.
        const bool timelineMustSucceed = !arguments.empty() && arguments[0] == "timeline must succeed";
        if (runHost(smallTimeline) != 0 && timelineMustSucceed) return 1;
        runHost(pageAdvance("w", "3"));
        return 0;
    });

// Eight processes × 25 advances gives the 200 that the concurrency test expects in the defaults.
constexpr int advancesEach = 25;

// One of the host processes advancing one widget's page at once.
const testsupport::FreshProcessRole pageAdvancer(
    "QuotaWidgetHostHostileFilesTests.pageAdvancer", [](const std::vector<std::string>&) {
        for (int advance = 0; advance < advancesEach; ++advance) {
            // A page count of 100000 sits well above the 200 advances the test counts.
            if (runHost(pageAdvance("w", "100000")) != 0) return 1;
        }
        return 0;
    });

class QuotaWidgetHostHostileFilesTests : public testing::Test {
protected:
    // Copies the fixture home into the temporary home and creates the Preferences folder where the
    // group's defaults plist lives.
    QuotaWidgetHostHostileFilesTests() {
        fs::copy(fixtureDirectory + "/home", home_.path(), fs::copy_options::recursive);
        fs::create_directories(preferencesFolder());
    }

    fs::path group() const { return home_.path() / "GroupContainers" / appGroup; }
    fs::path preferencesFolder() const { return home_.path() / "Preferences"; }
    fs::path groupDefaults() const { return preferencesFolder() / (appGroup + ".plist"); }

    testsupport::TemporaryHome home_;
};

TEST_F(QuotaWidgetHostHostileFilesTests, AFIFOInAStoreFilesPlaceNeverBlocksTheHost) {
    // The three JSON stores and the defaults plist, which are tried one at a time.
    const fs::path places[] = {
        group() / "quota-snapshot.json",
        group() / "quota-preferences.json",
        group() / "quota-paired-sources.json",
        groupDefaults(),
    };
    for (const auto& place : places) {
        fs::remove(place);
        // A FIFO that no one writes to, so a plain blocking open or read of it would never return;
        // the fresh process's 30-second deadline turns such a hang into a failure.
        ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0) << place;
        const auto status = testsupport::runInFreshProcess(timelineAndPageAdvance, 30, {"timeline must succeed"});
        EXPECT_EQ(status, 0) << place.filename();
        // The FIFO must still be there afterwards: the host neither removed it nor wrote a regular
        // file over it.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(place))) << place.filename() << " was replaced";
        // Removed before the next place is tried, so only one FIFO exists at a time. Places
        // already tried stay absent from then on.
        fs::remove(place);
    }
}

TEST_F(QuotaWidgetHostHostileFilesTests, LinkedDatabasesAndLockFilesCreateNothingOutsideTheHome) {
    const fs::path outside = home_.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(home_.cloudPath() / "accounts" / "local");
    const fs::path links[] = {
        group() / "quota-source-snapshots.sqlite",
        home_.cloudPath() / "accounts" / "local" / "kvs.sqlite",
        fs::path(groupDefaults().string() + ".lock"),
    };
    // Each link points to a name in outside that does not exist, so any file found there later was
    // created by following a link.
    for (const auto& link : links) fs::create_symlink(outside / link.filename(), link);

    const auto status = testsupport::runInFreshProcess(timelineAndPageAdvance, 60);
    EXPECT_EQ(status, 0);
    // The streamed path is evaluated only when the check fails, that is, when outside holds an
    // entry to show.
    EXPECT_TRUE(fs::is_empty(outside)) << fs::directory_iterator(outside)->path();
    for (const auto& link : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
}

TEST_F(QuotaWidgetHostHostileFilesTests, PageAdvancesFromEightProcessesAtOnceAllCount) {
    constexpr int processes = 8;
    const auto statuses = testsupport::runInFreshProcesses(processes, 240, pageAdvancer);
    EXPECT_EQ(statuses, testsupport::allExited(processes));
    const auto defaults = platform::UserDefaults::suite(appGroup);
    ASSERT_TRUE(defaults);
    // Eight processes each advanced 25 times, so exactly 200 means that no advance was lost to a
    // concurrent writer.
    EXPECT_EQ(defaults->integer("quota.widget.page.w"), processes * advancesEach);
}

TEST_F(QuotaWidgetHostHostileFilesTests, TemporariesLeftByAKilledWriterAreSweptByTheNextWrite) {
    // Runs one advance first so that the defaults plist and its folder exist before the leftovers
    // are planted.
    runHost(pageAdvance("w", "3"));
    // Writes a file and sets both its access and modification times back by ageSeconds.
    const auto plant = [](const fs::path& path, std::int64_t ageSeconds) {
        std::ofstream(path) << "left by a killed writer";
        const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    const std::string temporaryPrefix = "." + appGroup + ".plist.";
    // Three leftovers aged an hour, 90 seconds and zero. The next write must remove the two older
    // ones and keep the fresh one, which places the sweep's age limit somewhere above 0 and at
    // most 90 seconds.
    plant(preferencesFolder() / (temporaryPrefix + "00112233445566aa.tmp"), 3600);
    plant(preferencesFolder() / (temporaryPrefix + "00112233445566bb.tmp"), 90);
    plant(preferencesFolder() / (temporaryPrefix + "00112233445566cc.tmp"), 0);

    EXPECT_EQ(runHost(pageAdvance("w", "3")), 0);
    std::vector<std::string> temporaries;
    for (const auto& name : platform::FileSystem::contentsOfDirectory(preferencesFolder())) {
        if (name.ends_with(".tmp")) temporaries.push_back(name);
    }
    // Only the zero-aged temporary may remain; temporaries written by the advance itself must also
    // be gone.
    EXPECT_EQ(temporaries, std::vector<std::string>{temporaryPrefix + "00112233445566cc.tmp"});
}

}  // namespace quota_widget_host_hostile_files_tests
