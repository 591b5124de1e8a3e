/*
 * Drives the widget host's command line end to end. A test bundle holds one configurable widget
 * and one page intent; commands go through WidgetHost::run with captured streams, and the tests
 * check the JSON answers, exit codes, error lines and files on disk. The fixture gives each test a
 * temporary home, a manual clock at a fixed start time, an en_US locale in UTC and a cleared
 * reload log. The host's sleeper advances that clock, so watch loops finish without real waiting.
 * State files under WidgetHostState::directory() carry the reload log and cached timelines between
 * runs, and tests damage, block, overfill or race them to check that the host fails early, sets
 * undecodable files aside and stays bounded. Checks that could hang or need concurrency run the
 * same host in fresh processes.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/intents/IntentButton.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "platform/widgetkit/WidgetHost.h"
#include "platform/widgetkit/WidgetHostState.h"
#include "support/FailingStatusChecks.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"

namespace widget_host_tests {
// An app enum for the configuration's shade parameter, so the options command has enumeration
// cases to list beside the provider-backed source.
enum class TestShade { light, dark };
}  // namespace widget_host_tests

// Teaches the intent layer about TestShade. 'Shade' is the type name the options answer reports,
// and each case pairs a stored value with a title. Configuration files and recommendations use the
// stored value, so 'dark' decodes while 'Dark' is a bad configuration.
template <>
struct brinkvault::platform::intents::AppEnumTraits<widget_host_tests::TestShade> {
    using TestShade = widget_host_tests::TestShade;
    static constexpr std::string_view typeDisplayName = "Shade";
    // A function-local static, built once, so the returned reference stays valid for every caller.
    static const std::vector<AppEnumCase<TestShade>>& cases() {
        static const std::vector<AppEnumCase<TestShade>> all = {
            {TestShade::light, std::string("light"), "Light"},
            {TestShade::dark, std::string("dark"), "Dark"},
        };
        return all;
    }
};

namespace widget_host_tests {

using namespace brinkvault::platform;
using namespace brinkvault::platform::intents;
using namespace brinkvault::platform::widgetkit;

// Options for the source parameter, supplied at run time instead of from an enumeration; the
// options command returns them grouped in sections.
class HostNameOptions final : public DynamicOptionsProvider<std::string> {
public:
    // One 'Macs' section with two items. The first has no subtitle; the second's subtitle is a
    // localizable key with one argument, which the options answer shows already resolved as
    // 'Updated now'. The verbatim '%@ Studio' keeps its placeholder.
    IntentItemCollection<std::string> results() const override {
        // Host names come from other devices: they travel verbatim, never as keys.
        return {{{LocalizedStringResource("Macs"),
                  {{"mac-1", LocalizedStringResource::verbatim("%@ Studio"), std::nullopt},
                   {"mac-2", LocalizedStringResource::verbatim("Air"), LocalizedStringResource("Updated %@", {"now"})}}}}};
    }
};

// The widget's configuration intent. Its constructor sets only shade and showTags, so the default
// parameter values hold just those two, and source and count stay unset until a file or a caller
// sets them. Those default values are also part of a stored widget's key.
class TestConfigurationIntent final : public AppIntentBase<TestConfigurationIntent, WidgetConfigurationIntent> {
public:
    // The name the list command reports for the widget's intent, and the one the unknown-parameter
    // errors start with.
    static constexpr const char* intentTypeName = "TestConfigurationIntent";
    static LocalizedStringResource intentTitle() { return "Test Display"; }

    IntentParameter<TestShade> shade{"shade", "Shade"};
    IntentParameter<std::string> source{"source", "Source", std::make_shared<HostNameOptions>()};
    IntentParameter<bool> showTags{"showTags", "Show Tags"};
    // Setting count in a configuration file is how later tests make configurations that differ
    // from the default.
    IntentParameter<std::int64_t> count{"count", "Count"};

    TestConfigurationIntent() {
        shade = TestShade::light;
        showTags = true;
    }

    // The order here is the order the unknown-parameter error lists: shade, source, showTags,
    // count.
    std::vector<AnyIntentParameter*> parameters() override { return {&shade, &source, &showTags, &count}; }
};

// A plain intent, not a configuration. It is registered with the bundle so run-intent and options
// --intent can find it, and a button for it is drawn into the widget.
class TestPageIntent final : public AppIntentBase<TestPageIntent> {
public:
    static constexpr const char* intentTypeName = "TestPageIntent";
    static LocalizedStringResource intentTitle() { return "Change Page"; }

    IntentParameter<std::string> widgetKey{"widgetKey", "Page Key"};
    // A stepper integer with no options provider, so the options command answers null for it.
    IntentParameter<std::int64_t> pageCount{"pageCount", "Page Count", nullptr, IntentParameterControlStyle::stepper};

    std::vector<AnyIntentParameter*> parameters() override { return {&widgetKey, &pageCount}; }

    // Each run asks for two reloads, the widget's kind and then all timelines, which run-intent
    // reports as ['test.widget', '*']. That is why every page intent adds two entries to the
    // reload log, and why cached timelines of the test widget are computed again afterwards.
    IntentResult perform() override {
        WidgetCenter::shared().reloadTimelines("test.widget");
        WidgetCenter::shared().reloadAllTimelines();
        return {};
    }
};

// The widget's timeline entry and its JSON form, which the host prints and stores. source is
// written only when present, so a preview that drops it leaves no 'source' key. computation
// carries the provider's call count, which lets tests tell a stored entry from a new one.
struct TestEntry {
    Date date;
    std::string shade;
    std::optional<std::string> source;
    std::int64_t computation = 0;

    void encode(JSONEncodingContainer& container) const {
        container.encode("date", date);
        container.encode("shade", shade);
        container.encodeIfPresent("source", source);
        container.encode("computation", computation);
    }
    // The brace order matches the fields: date, shade, source, computation.
    static TestEntry decode(const JSONDecodingContainer& container) {
        return {container.decode<Date>("date"), container.decode<std::string>("shade"),
                container.decodeIfPresent<std::string>("source"), container.decode<std::int64_t>("computation")};
    }
};

// computations counts every call of make, so a test proves the provider ran, or did not, by
// comparing the count before and after. It is mutable because the provider's methods are const.
class TestProvider final : public AppIntentTimelineProvider<TestConfigurationIntent, TestEntry> {
public:
    mutable std::int64_t computations = 0;

    // The placeholder bypasses make, so asking for it never counts as a computation.
    TestEntry placeholder(const TimelineProviderContext&) const override { return {Clock::now(), "placeholder", {}, 0}; }

    // A preview is made like any snapshot and then loses its source.
    TestEntry snapshot(const TestConfigurationIntent& configuration, const TimelineProviderContext& context) const override {
        TestEntry entry = make(configuration);
        if (context.isPreview) entry.source.reset();
        return entry;
    }

    // One entry with a reload date 600 s after the clock's time, so a timeline computed at the
    // start time is due again ten minutes later.
    Timeline<TestEntry> timeline(const TestConfigurationIntent& configuration,
                                 const TimelineProviderContext&) const override {
        return {{make(configuration)}, TimelineReloadPolicy::after(Clock::now().addingTimeInterval(600))};
    }

    // Two recommendations, in this order: the default configuration and a dark one.
    std::vector<AppIntentRecommendation<TestConfigurationIntent>> recommendations() const override {
        TestConfigurationIntent dark;
        dark.shade = TestShade::dark;
        return {{TestConfigurationIntent(), "Default"}, {dark, "Dark"}};
    }

private:
    // Pre-increment, so the first entry made has computation 1 and the second 2.
    TestEntry make(const TestConfigurationIntent& configuration) const {
        return {Clock::now(), configuration.shade.value == TestShade::dark ? "dark" : "light", configuration.source.value,
                ++computations};
    }
};

// The host of a bundle of the test widget and the page intent, whose waits pass on `clock`.
std::unique_ptr<WidgetHost> makeTestHost(const std::shared_ptr<TestProvider>& provider, ScopedManualClock& clock) {
    WidgetBundle bundle;
    // The view shows the shade as text plus a button that runs the page intent with widgetKey
    // small.source and pageCount 3. It links the whole widget to a URL, and render reports both
    // the button and the link.
    auto widget = makeAppIntentConfiguration(
        "test.widget", std::shared_ptr<const TestProvider>(provider), [](const TestEntry& entry) {
            TestPageIntent next;
            next.widgetKey = std::string("small.source");
            next.pageCount = 3;
            return ui::VStack({ui::Text::verbatim(entry.shade),
                               brinkvault::platform::intents::Button(next, ui::Text::verbatim(">"))})
                .widgetURL("brinkvault://quota");
        });
    widget.displayName = "Test";
    widget.description = "A widget for tests.";
    // Only small and large: medium is a family the host knows but this widget lacks, which gives
    // unsupportedFamily.
    widget.supportedFamilies = {WidgetFamily::systemSmall, WidgetFamily::systemLarge};
    bundle.widgets.push_back(widget);
    // Without this, run-intent and the list's intents would not know TestPageIntent.
    bundle.registerIntent<TestPageIntent>();
    auto host = std::make_unique<WidgetHost>(bundle);
    // Each wait of the host advances the manual clock by the requested seconds instead of
    // sleeping. The lambda keeps a reference, so the clock must outlive the host; the fixture
    // declares clock_ before host_, so the host is destroyed first.
    host->setSleeper([&clock](double seconds) { clock.advance(seconds); });
    return host;
}

// The start time that every clock in this file is set to, in the fixture and in child processes
// alike, so times stored by one process agree with those read by another.
constexpr const char* hostStartTime = "2026-12-13T10:00:00Z";
const std::vector<std::string> smallTimeline = {"timeline", "--kind", "test.widget", "--family", "small"};
const std::vector<std::string> pageIntent = {"run-intent", "--intent", "TestPageIntent"};

// Runs `command` `times` times in a host like the tests' own, at their time and in their
// locale on their device home, as another process of the device would: the exit code of
// the first run that fails, or 0.
int runAsAnotherProcess(const std::vector<std::string>& command, int times) {
    // A clock, locale, provider and host of its own, made like the fixture's, so a child process
    // answers as a test's host would.
    ScopedManualClock clock(*ISO8601::parse(hostStartTime));
    const ScopedLocaleOverride locale{"en_US", "UTC", {"en-US"}};
    const auto host = makeTestHost(std::make_shared<TestProvider>(), clock);
    // Stops at the first run that fails and passes its exit code on.
    for (int run = 0; run < times; ++run) {
        std::ostringstream out, err;
        if (const int code = host->run(command, out, err)) return code;
    }
    return 0;
}

// Runs the command of its arguments once, with a deadline, so that a read that blocks
// fails the test instead of hanging it: the command's exit code.
const brinkvault::testsupport::FreshProcessRole hostCommand(
    "WidgetHostTests.hostCommand",
    [](const std::vector<std::string>& arguments) { return runAsAnotherProcess(arguments, 1); });

// Runs per child process; the shared-log test expects two reload requests per run.
constexpr int intentsEach = 10;

// One of the processes of ProcessesShareTheReloadLogAndTheStoredTimelines: runs the page
// intent again and again, 1 when a run fails.
const brinkvault::testsupport::FreshProcessRole pageIntentRunner(
    "WidgetHostTests.pageIntentRunner",
    [](const std::vector<std::string>&) { return runAsAnotherProcess(pageIntent, intentsEach) == 0 ? 0 : 1; });

// Member order matters here. home_ is built first and destroyed last, and clock_ outlives host_,
// whose sleeper refers to it.
class WidgetHostTests : public testing::Test {
protected:
    WidgetHostTests() : clock_(*ISO8601::parse(hostStartTime)) {
        provider_ = std::make_shared<TestProvider>();
        host_ = makeTestHost(provider_, clock_);
        // Clears the shared center's reload log, so requests left by an earlier test don't count
        // toward this test's checks.
        WidgetCenter::shared().clearReloadLog();
    }

    struct Result {
        int code;
        std::string out;
        std::string err;
        // Parses the captured standard output as one JSON value.
        JSONValue json() const { return JSONDecoder::parse(out); }
    };

    Result run(std::vector<std::string> arguments) {
        std::ostringstream out, err;
        // Output and errors are captured in memory, so every answer and message can be compared
        // whole.
        const int code = host_->run(arguments, out, err);
        return {code, out.str(), err.str()};
    }

    // Runs a command whose standard output takes nothing.
    Result runWritingTo(std::streambuf& unwritable, std::vector<std::string> arguments) {
        // The stream writes into the given buffer, which refuses or swallows everything; out is
        // reported as empty because nothing readable was written.
        std::ostream out(&unwritable);
        std::ostringstream err;
        const int code = host_->run(arguments, out, err);
        return {code, "", err.str()};
    }

    std::string writeFile(const std::string& name, const std::string& contents) {
        // The path is relative to the temporary home, and parent folders are made first. The
        // temporary stream is closed at the end of the statement, so the file is complete on
        // return.
        const auto path = home_.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }

    static std::string readFile(const std::filesystem::path& path) {
        // A missing file gives an empty string, which callers take to mean there was nothing to
        // save.
        std::ifstream file(path, std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    // The state file of the test widget's default configuration in a family.
    static std::filesystem::path widgetFile(const std::string& family, JSONValue configuration = defaultValues()) {
        // The host's own path for the widget with this kind, family and configuration values; the
        // family uses its full name, such as systemSmall.
        return WidgetHostState::widgetFile({"test.widget", family, std::move(configuration)});
    }
    // The default configuration's values, the part of a widget's key that --config files change.
    static JSONValue defaultValues() { return TestConfigurationIntent().parameterValuesJSON(); }

    // Files in the folder whose names start with `prefix`.
    static std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder,
                                                                const std::string& prefix) {
        std::vector<std::filesystem::path> found;
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            // rfind at position 0 is a starts-with test; an empty prefix matches every file.
            if (item.path().filename().string().rfind(prefix, 0) == 0) found.push_back(item.path());
        }
        return found;
    }

    brinkvault::testsupport::TemporaryHome home_;
    ScopedManualClock clock_;
    ScopedLocaleOverride locale_{"en_US", "UTC", {"en-US"}};
    std::shared_ptr<TestProvider> provider_;
    std::unique_ptr<WidgetHost> host_;
};

// Families come back under their full names, although commands take short ones such as small; the
// page intent is listed apart from the widget's own intent.
TEST_F(WidgetHostTests, ListsTheBundle) {
    const auto result = run({"list"});
    ASSERT_EQ(result.code, 0) << result.err;
    const auto json = result.json();
    ASSERT_EQ(json["widgets"].size(), 1u);
    EXPECT_EQ(json["widgets"][0]["kind"], "test.widget");
    EXPECT_EQ(json["widgets"][0]["families"], JSONValue::array({"systemSmall", "systemLarge"}));
    EXPECT_EQ(json["widgets"][0]["intent"], "TestConfigurationIntent");
    EXPECT_EQ(json["intents"], JSONValue::array({"TestPageIntent"}));
}

TEST_F(WidgetHostTests, PlaceholderSnapshotAndRecommendations) {
    // The placeholder answer carries the provider's placeholder entry.
    EXPECT_EQ(run({"placeholder", "--kind", "test.widget", "--family", "small"}).json()["entry"]["shade"], "placeholder");

    const auto config = writeFile("config.json", R"({"shade":"dark","source":"mac-1"})");
    // A snapshot read from a config file keeps its source. The preview variant drops it, and with
    // the clock untouched the answer's date is the start time.
    const auto snapshot = run({"snapshot", "--kind", "test.widget", "--family", "large", "--config", config});
    EXPECT_EQ(snapshot.json()["entry"]["source"], "mac-1");
    const auto preview = run({"snapshot", "--kind", "test.widget", "--family", "large", "--config", config, "--preview"});
    EXPECT_FALSE(preview.json()["entry"].contains("source"));
    EXPECT_EQ(preview.json()["date"], "2026-12-13T10:00:00Z");

    // The second recommendation is the dark one, with its description.
    const auto recommendations = run({"recommendations", "--kind", "test.widget"}).json();
    ASSERT_EQ(recommendations.size(), 2u);
    EXPECT_EQ(recommendations[1]["parameters"]["shade"], "dark");
    EXPECT_EQ(recommendations[1]["description"], "Dark");
}

// A timeline computed at the start time reloads 600 s later, and sixty seconds on it is still
// cached. The page intent's reload requests then force computation 2 at start+60, due at
// start+660. Advancing 601 s reaches start+661, past that date, so the timeline is computed again.
// The intent's two requests make up the whole log.
TEST_F(WidgetHostTests, TimelinesAreCachedUntilTheirReloadDateOrAReloadRequest) {
    const std::vector<std::string> request = {"timeline", "--kind", "test.widget", "--family", "small"};
    const auto first = run(request).json();
    EXPECT_FALSE(first["cached"].get<bool>());
    EXPECT_EQ(first["reloadPolicy"]["date"], "2026-12-13T10:10:00Z");
    EXPECT_EQ(first["entries"][0]["entry"]["computation"], 1);

    clock_.advance(60);
    EXPECT_TRUE(run(request).json()["cached"].get<bool>());

    const auto intent = run({"run-intent", "--intent", "TestPageIntent", "--param", "widgetKey=small.source",
                             "--param", "pageCount=3"});
    ASSERT_EQ(intent.code, 0) << intent.err;
    EXPECT_EQ(intent.json()["reloads"], JSONValue::array({"test.widget", "*"}));
    EXPECT_EQ(intent.json()["parameters"]["pageCount"], 3);
    EXPECT_EQ(intent.json()["parameters"]["widgetKey"], "small.source");

    const auto afterReload = run(request).json();
    EXPECT_FALSE(afterReload["cached"].get<bool>());
    EXPECT_EQ(afterReload["entries"][0]["entry"]["computation"], 2);

    clock_.advance(601);
    EXPECT_FALSE(run(request).json()["cached"].get<bool>());
    EXPECT_EQ(run({"reloads"}).json().size(), 2u);
}

// Source options come from the provider and are resolved when answered. Shade options come from
// the enumeration as value and title pairs. The page count has no options at all, so the answer is
// null.
TEST_F(WidgetHostTests, OptionsComeFromTheParameterProviderOrTheEnumeration) {
    const auto dynamic = run({"options", "--kind", "test.widget", "--parameter", "source"});
    ASSERT_EQ(dynamic.code, 0) << dynamic.err;
    const auto section = dynamic.json()["options"]["sections"][0];
    EXPECT_EQ(section["title"], "Macs");
    EXPECT_EQ(section["items"][0]["title"], "%@ Studio");
    EXPECT_EQ(section["items"][1]["subtitle"], "Updated now");

    const auto enumeration = run({"options", "--kind", "test.widget", "--parameter", "shade"}).json();
    EXPECT_EQ(enumeration["type"], "Shade");
    EXPECT_EQ(enumeration["options"]["sections"][0]["items"][1], (JSONValue{{"value", "dark"}, {"title", "Dark"}}));

    EXPECT_TRUE(run({"options", "--intent", "TestPageIntent", "--parameter", "pageCount"}).json()["options"].is_null());
}

// Each kind of failure has its own exit code. A family the host doesn't know is a usage error,
// while a known family the widget lacks is unsupportedFamily. 'Dark' fails as a value because
// shades are stored in lowercase. A file that is missing, not JSON, or names an unknown parameter
// is badConfiguration. An unknown --param name is unknownIntent, while a --param without '=' is a
// usage error.
TEST_F(WidgetHostTests, ErrorsHaveTheirOwnExitCodes) {
    const auto badConfig = writeFile("bad.json", R"({"shade":"Dark"})");
    const auto notJSON = writeFile("broken.json", "{");
    const auto unknownParameter = writeFile("unknown.json", R"({"colour":1})");
    const struct {
        std::vector<std::string> arguments;
        HostExitCode code;
    } cases[] = {
        {{}, HostExitCode::usage},
        {{"frobnicate"}, HostExitCode::usage},
        {{"timeline", "--kind", "test.widget"}, HostExitCode::usage},
        {{"timeline", "--kind", "test.widget", "--family", "huge"}, HostExitCode::usage},
        {{"timeline", "--kind", "nope", "--family", "small"}, HostExitCode::unknownKind},
        {{"timeline", "--kind", "test.widget", "--family", "medium"}, HostExitCode::unsupportedFamily},
        {{"timeline", "--kind", "test.widget", "--family", "small", "--config", badConfig}, HostExitCode::badConfiguration},
        {{"timeline", "--kind", "test.widget", "--family", "small", "--config", notJSON}, HostExitCode::badConfiguration},
        {{"snapshot", "--kind", "test.widget", "--family", "small", "--config", unknownParameter},
         HostExitCode::badConfiguration},
        {{"snapshot", "--kind", "test.widget", "--family", "small", "--config", "/nonexistent/config.json"},
         HostExitCode::badConfiguration},
        {{"run-intent", "--intent", "NoSuchIntent"}, HostExitCode::unknownIntent},
        {{"run-intent", "--intent", "TestPageIntent", "--param", "nope=1"}, HostExitCode::unknownIntent},
        {{"run-intent", "--intent", "TestPageIntent", "--param", "pageCount"}, HostExitCode::usage},
    };
    for (const auto& testCase : cases) {
        const auto result = run(testCase.arguments);
        EXPECT_EQ(result.code, int(testCase.code)) << ::testing::PrintToString(testCase.arguments) << result.err;
        // Every failure also explains itself on the error stream.
        EXPECT_FALSE(result.err.empty());
    }
}

// A standard output that takes nothing: refused at once, as by a closed descriptor, or taken
// into a buffer that cannot be written out, as stdout to a full disk is.
class UnwritableOutput final : public std::streambuf {
public:
    // refusesAtOnce picks which of the two failures the buffer acts out.
    explicit UnwritableOutput(bool refusesAtOnce) : refusesAtOnce_(refusesAtOnce) {}

protected:
    // No put area is ever set, so every character reaches overflow. Returning eof makes the stream
    // fail at the first write. Returning not_eof claims each character was taken, so the failure
    // shows only when the stream is flushed.
    int_type overflow(int_type character) override {
        return refusesAtOnce_ ? traits_type::eof() : traits_type::not_eof(character);
    }
    // Every flush fails and leaves ENOSPC in errno, which the host's message turns into 'No space
    // left on device'.
    int sync() override {
        errno = ENOSPC;
        return -1;
    }

private:
    bool refusesAtOnce_;
};

// When standard output fails, every command must end with the failure code and one line on the
// error stream; this includes help and the commands that write files. With a failed flush, the
// line also carries the system's text for the error.
TEST_F(WidgetHostTests, AnAnswerThatCannotBeWrittenFailsTheCommand) {
    const auto png = (home_.path() / "small.png").string();
    const std::vector<std::vector<std::string>> commands = {
        {"list"},
        {"--help"},
        {"help", "render"},
        {"timeline", "--help"},
        {"placeholder", "--kind", "test.widget", "--family", "small"},
        {"snapshot", "--kind", "test.widget", "--family", "small"},
        smallTimeline,
        {"recommendations", "--kind", "test.widget"},
        {"options", "--kind", "test.widget", "--parameter", "shade"},
        pageIntent,
        {"reloads"},
        {"watch", "--kind", "test.widget", "--family", "small", "--iterations", "2"},
        {"render", "--kind", "test.widget", "--family", "small", "--out", png},
        {"render", "--all", "--out", (home_.path() / "gallery").string()},
        {"notifications"},
    };
    const struct {
        bool refusesAtOnce;
        std::string error;
    } outputs[] = {
        {true, "brinkvault-widgets: cannot write to standard output\n"},
        {false, "brinkvault-widgets: cannot write to standard output: No space left on device\n"},
    };
    for (const auto& output : outputs) {
        for (const auto& arguments : commands) {
            SCOPED_TRACE(::testing::PrintToString(arguments) + (output.refusesAtOnce ? " refused" : " unflushed"));
            UnwritableOutput unwritable(output.refusesAtOnce);
            const auto result = runWritingTo(unwritable, arguments);
            EXPECT_EQ(result.code, int(HostExitCode::failure));
            EXPECT_EQ(result.err, output.error);
        }
    }
    // A watch nobody can read stops after its first timeline.
    const auto computedBefore = provider_->computations;
    UnwritableOutput full(false);
    EXPECT_EQ(runWritingTo(full, {"watch", "--kind", "test.widget", "--family", "large", "--iterations", "3"}).code,
              int(HostExitCode::failure));
    // One computation: the first timeline could not be written, so the watch ended instead of
    // going on to its other two iterations.
    EXPECT_EQ(provider_->computations - computedBefore, 1);
}

// Each reserved account name must stop the command before anything is printed or computed, with a
// message naming the variable and its value.
TEST_F(WidgetHostTests, ReservedAccountNamesAreRefusedAtStartUp) {
    // Names the stand-in cloud keeps for itself: no device can be signed into them.
    for (const char* name : {"__developer__", "__defaultOwner__"}) {
        SCOPED_TRACE(name);
        ::setenv("BRINKVAULT_ACCOUNT", name, 1);
        const auto result = run(smallTimeline);
        EXPECT_EQ(result.code, int(HostExitCode::failure));
        EXPECT_TRUE(result.out.empty());
        EXPECT_NE(result.err.find(std::string("BRINKVAULT_ACCOUNT \"") + name + "\" is reserved"), std::string::npos)
            << result.err;
        // Checked inside the loop, so the count stays 0 across both names.
        EXPECT_EQ(provider_->computations, 0);
    }
    ::setenv("BRINKVAULT_ACCOUNT", "local", 1);
    // The environment variable is process-wide and was just set to an ordinary name, so later
    // tests don't inherit a reserved one; with it, the same timeline succeeds.
    EXPECT_EQ(run(smallTimeline).code, 0);
}

// The first sleep advances only 5 s and then requests reloads, both directly and through a nested
// run of the page intent on the same host. It returns without the seconds it was asked for. The
// watch must still wait until the minimum interval has passed before its second computation.
TEST_F(WidgetHostTests, WatchNeverReloadsSoonerThanTheMinimumInterval) {
    // A reload request arrives 5 s after the first timeline; the host still waits 60 s.
    int sleeps = 0;
    host_->setSleeper([&](double seconds) {
        if (++sleeps == 1) {
            clock_.advance(5);
            WidgetCenter::shared().reloadAllTimelines();
            run({"run-intent", "--intent", "TestPageIntent"});
            return;
        }
        clock_.advance(seconds);
    });
    const Date start = clock_.now();
    const auto result = run({"watch", "--kind", "test.widget", "--family", "small", "--iterations", "2"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_GE(clock_.now().timeIntervalSince(start), WidgetHost::minimumReloadInterval);
    // Two computations, one per iteration, in spite of the early reload requests.
    EXPECT_EQ(provider_->computations, 2);
}

// Every invalid case also passes --iterations 0, which would compute nothing even if accepted, so
// a failing code shows that the arguments were checked up front. The sleeper throws after 100
// sleeps, so a watch that never stopped escapes as an exception instead of hanging the test.
TEST_F(WidgetHostTests, WatchChecksItsArgumentsBeforeItStarts) {
    // A watch that would not stop is stopped here, and fails.
    int sleeps = 0;
    host_->setSleeper([&](double seconds) {
        if (++sleeps > 100) throw std::runtime_error("watch did not stop");
        clock_.advance(seconds);
    });
    const std::vector<std::string> watch = {"watch", "--kind", "test.widget"};
    // Appends options to the fixed watch prefix.
    const auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> arguments = watch;
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    const auto missing = (home_.path() / "does-not-exist.json").string();
    const auto notJSON = writeFile("broken.json", "{");
    const struct {
        std::vector<std::string> arguments;
        HostExitCode code;
    } cases[] = {
        {with({"--family", "bogus", "--iterations", "0"}), HostExitCode::usage},
        {with({"--family", "medium", "--iterations", "0"}), HostExitCode::unsupportedFamily},
        {with({"--family", "small", "--config", missing, "--iterations", "0"}), HostExitCode::badConfiguration},
        {with({"--family", "small", "--config", notJSON, "--iterations", "0"}), HostExitCode::badConfiguration},
        {{"watch", "--kind", "nope", "--family", "small", "--iterations", "0"}, HostExitCode::unknownKind},
        // A whole number of 0 or more, written in full.
        {with({"--family", "small", "--iterations", "1abc"}), HostExitCode::usage},
        {with({"--family", "small", "--iterations", "-2"}), HostExitCode::usage},
        {with({"--family", "small", "--iterations", "1.5"}), HostExitCode::usage},
        {with({"--family", "small", "--iterations", "+1"}), HostExitCode::usage},
        {with({"--family", "small", "--iterations", " 1"}), HostExitCode::usage},
        {with({"--family", "small", "--iterations", ""}), HostExitCode::usage},
        {with({"--family", "small", "--iterations", "99999999999999999999999"}), HostExitCode::usage},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        const auto result = run(testCase.arguments);
        EXPECT_EQ(result.code, int(testCase.code)) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err, "");
    }
    // None of the refused watches reached the provider or slept.
    EXPECT_EQ(provider_->computations, 0);
    EXPECT_EQ(sleeps, 0);

    // Zero iterations is valid: it exits 0 and writes nothing.
    const auto nothing = run(with({"--family", "small", "--iterations", "0"}));
    EXPECT_EQ(nothing.code, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "");
    const auto once = run(with({"--family", "small", "--iterations", "1"}));
    ASSERT_EQ(once.code, 0) << once.err;
    // One iteration prints one timeline as a single JSON line.
    EXPECT_EQ(std::count(once.out.begin(), once.out.end(), '\n'), 1) << once.out;
    EXPECT_EQ(once.json()["entries"].size(), 1u);
    EXPECT_EQ(provider_->computations, 1);
}

// Help answers on standard output with exit 0 and nothing on the error stream. It takes --pretty
// in any position, and --help as every command does. An unknown topic or option, or a second
// topic, is a usage error with empty standard output.
TEST_F(WidgetHostTests, HelpGoesToStandardOutputAndExitsZero) {
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string expected;
    } cases[] = {
        {{"--help"}, 0, "usage: brinkvault-widgets COMMAND"},
        {{"help"}, 0, "usage: brinkvault-widgets COMMAND"},
        {{"help", "timeline"}, 0, "usage: brinkvault-widgets timeline --kind KIND"},
        {{"timeline", "--help"}, 0, "usage: brinkvault-widgets timeline --kind KIND"},
        {{"render", "--all", "--help"}, 0, "render --all --out FOLDER"},
        // help takes what every command takes.
        {{"help", "--help"}, 0, "usage: brinkvault-widgets help [COMMAND]\n"},
        {{"help", "--pretty"}, 0, "usage: brinkvault-widgets COMMAND"},
        {{"--help", "--pretty"}, 0, "usage: brinkvault-widgets COMMAND"},
        {{"help", "timeline", "--pretty"}, 0, "usage: brinkvault-widgets timeline --kind KIND"},
        {{"help", "--pretty", "timeline"}, 0, "usage: brinkvault-widgets timeline --kind KIND"},
        {{"help", "frobnicate"}, int(HostExitCode::usage), ""},
        {{"frobnicate", "--help"}, int(HostExitCode::usage), ""},
        {{"help", "--bogus"}, int(HostExitCode::usage), ""},
        {{"help", "timeline", "list"}, int(HostExitCode::usage), ""},
    };
    for (const auto& testCase : cases) {
        const auto result = run(testCase.arguments);
        EXPECT_EQ(result.code, testCase.code) << ::testing::PrintToString(testCase.arguments);
        if (testCase.code == 0) {
            EXPECT_NE(result.out.find(testCase.expected), std::string::npos) << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err, "");
        }
    }
    // Every command in the overview has its own help.
    const std::string overview = run({"--help"}).out;
    for (const char* command : {"list", "placeholder", "snapshot", "timeline", "recommendations", "options",
                                "run-intent", "reloads", "watch", "render", "notifications"}) {
        // Each command has an overview line made of two spaces, its name and a space, and its own
        // --help exits 0.
        EXPECT_NE(overview.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        EXPECT_EQ(run({command, "--help"}).code, 0) << command;
    }
}

// The overview's description of each command, by name: "  NAME<padding>DESCRIPTION" lines
// between "commands:" and the blank line after them.
std::map<std::string, std::string> overviewDescriptions(const std::string& overview) {
    std::map<std::string, std::string> descriptions;
    // 10 is the length of 'commands:\n', so reading starts at the first command line.
    std::istringstream lines(overview.substr(overview.find("commands:\n") + 10));
    // A blank line ends the command list.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::istringstream fields(line);
        std::string name;
        // The first word is the name, and std::ws skips the padding. The rest of the line is
        // stored under that name as the description.
        fields >> name >> std::ws;
        std::getline(fields, descriptions[name]);
    }
    return descriptions;
}

// Every overview description ends with a full stop or a closing parenthesis. Each command's own
// help repeats that description as a whole line and ends its descriptive paragraph the same way.
TEST_F(WidgetHostTests, HelpTextIsNeverCutMidSentence) {
    const auto descriptions = overviewDescriptions(run({"--help"}).out);
    ASSERT_GE(descriptions.size(), 11u);
    for (const auto& [command, description] : descriptions) {
        SCOPED_TRACE(command);
        ASSERT_FALSE(description.empty());
        EXPECT_TRUE(description.ends_with(".") || description.ends_with(")")) << description;
        // help's own help is not checked against the overview here.
        if (command == "help") continue;
        // A command's own help starts its description with the overview's and ends it whole.
        const std::string help = run({command, "--help"}).out;
        EXPECT_NE(help.find("\n" + description + "\n"), std::string::npos) << help;
        // The descriptive part is everything before the first blank line.
        const std::string described = help.substr(0, help.find("\n\n"));
        EXPECT_TRUE(described.ends_with(".") || described.ends_with(")")) << described;
    }
}

// Options a command doesn't take are all usage errors naming the option: misspelt ones, the '='
// form, and options of other commands. When the option belongs to another form of the same
// command, the message names that form's selector instead, and only that form's usage line
// follows.
TEST_F(WidgetHostTests, AnOptionTheCommandDoesNotTakeIsAUsageError) {
    const auto config = writeFile("config.json", R"({"shade":"dark"})");
    const std::vector<std::string> smallSnapshot = {"snapshot", "--kind", "test.widget", "--family", "small"};
    const auto with = [](std::vector<std::string> arguments, std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    const auto missing = (home_.path() / "does-not-exist.json").string();
    const std::vector<std::string> allRendered = {"render", "--all", "--out", (home_.path() / "gallery").string()};
    const std::vector<std::string> pageOptions = {"options", "--intent", "TestPageIntent", "--parameter", "pageCount"};
    // `form`: when the command takes the option, but only in another form, the selector of
    // the form that runs; empty when the command takes it in no form.
    const struct {
        std::vector<std::string> arguments;
        std::string option;
        std::string form = "";
    } cases[] = {
        {with(smallTimeline, {"--confg", config}), "--confg"},
        {with(smallTimeline, {"--bogus", "x"}), "--bogus"},
        {with(smallTimeline, {"--bogus"}), "--bogus"},
        {with(smallSnapshot, {"--bogus", "--preview"}), "--bogus"},
        {with(smallTimeline, {"--bogus", "--help"}), "--bogus"},
        {with(smallTimeline, {"--config=" + config}), "--config=" + config},
        // Options of other commands.
        {with(smallSnapshot, {"--fresh"}), "--fresh"},
        {with(pageIntent, {"--config", config}), "--config"},
        {{"list", "--kind", "test.widget"}, "--kind"},
        {{"reloads", "--all"}, "--all"},
        {{"watch", "--kind", "test.widget", "--family", "small", "--iterations", "1", "--fresh"}, "--fresh"},
        {{"notifications", "--bogus"}, "--bogus"},
        // Options of the command's other form, the first named (the reviewer's two lines, and each option alone).
        {{"options", "--intent", "TestPageIntent", "--kind", "NoSuchKind", "--config", missing, "--parameter", "pageCount"},
         "--kind", "--intent"},
        {with(pageOptions, {"--kind", "test.widget"}), "--kind", "--intent"},
        {with(pageOptions, {"--config", missing}), "--config", "--intent"},
        {{"options", "--kind", "test.widget", "--parameter", "shade", "--intent", "TestPageIntent"}, "--kind", "--intent"},
        {with(allRendered, {"--kind", "NoSuchKind", "--family", "bogus", "--mode", "vibrant", "--appearance", "dark", "--dump"}),
         "--kind", "--all"},
        {with(allRendered, {"--family", "bogus"}), "--family", "--all"},
        {with(allRendered, {"--mode", "vibrant"}), "--mode", "--all"},
        {with(allRendered, {"--appearance", "dark"}), "--appearance", "--all"},
        {with(allRendered, {"--dump"}), "--dump", "--all"},
        {with(allRendered, {"--dump", "--help"}), "--dump", "--all"},
        {with({"render", "--kind", "test.widget"}, {"--all", "--out", allRendered[3]}), "--kind", "--all"},
        // No one file configures every widget: the widgets' configurations share no parameter.
        {with(allRendered, {"--config", config}), "--config", "--all"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        const auto result = run(testCase.arguments);
        EXPECT_EQ(result.code, int(HostExitCode::usage));
        EXPECT_EQ(result.out, "");
        // The two messages the host gives: an unknown option, or one that belongs to the command's
        // other form.
        const std::string error = testCase.form.empty() ? "unknown option " + testCase.option
                                                        : testCase.option + " does not go with " + testCase.form;
        // The first line of the error stream is the message, with the program's prefix.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "brinkvault-widgets: " + error);
        // The command's own usage follows, or only that of the form that runs.
        const std::string usage = "usage: brinkvault-widgets " + testCase.arguments.front();
        const std::string shown = result.err.substr(result.err.find('\n') + 1);
        EXPECT_EQ(shown.substr(0, usage.size()), usage);
        // For form errors the usage is that form's single line, starting with the command and the
        // selector, with nothing after it.
        if (!testCase.form.empty()) {
            EXPECT_EQ(shown.substr(0, usage.size() + testCase.form.size() + 1), usage + " " + testCase.form);
            EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
        }
    }
    // Nothing ran in any case: no gallery folder was made, no computation happened, and the page
    // intent cases logged no reload.
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "gallery"));
    EXPECT_EQ(provider_->computations, 0);
    EXPECT_EQ(run({"reloads"}).json().size(), 0u);
}

// Every option that appears in a command's help must be accepted by that command, so neither
// 'unknown option' nor 'does not go with' may come back.
TEST_F(WidgetHostTests, EveryOptionACommandsHelpNamesIsTaken) {
    for (const std::string command : {"list", "placeholder", "snapshot", "timeline", "recommendations", "options",
                                      "run-intent", "reloads", "watch", "render", "notifications", "help"}) {
        // The whole help, down to the lines every command shares.
        const std::string help = run({command, "--help"}).out;
        ASSERT_NE(help.find("usage: brinkvault-widgets " + command), std::string::npos) << help;
        // Finds each '--' and takes the run of lowercase letters and dashes after it as the
        // option's name.
        for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
            const std::size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            const std::string option = help.substr(at, end - at);
            if (command == "help") {
                // help reads no value, so each option alone is a whole answer.
                EXPECT_EQ(run({command, option}).code, 0) << option;
                continue;
            }
            // "x" is no value any option takes, so the command stops before it runs anything.
            const auto result = run({command, option, "x"});
            EXPECT_EQ(result.err.find("unknown option"), std::string::npos) << command << " " << option << result.err;
            EXPECT_EQ(result.err.find("does not go with"), std::string::npos) << command << " " << option << result.err;
        }
        // FAMILY is explained where a command takes --family.
        EXPECT_EQ(help.find("FAMILY:") != std::string::npos, help.find("--family FAMILY") != std::string::npos)
            << command << "\n" << help;
    }
    // Giving the options the value x never let the provider run.
    EXPECT_EQ(provider_->computations, 0);
}

TEST_F(WidgetHostTests, TheUsageAfterAUsageErrorShowsEverySynopsisLineAlike) {
    // Each form of a command starts behind "usage: " or under it, each further line of a form as far in.
    const std::string prefix = "usage: brinkvault-widgets ";
    // Seven spaces, the width of 'usage: '.
    const std::string indent(std::string("usage: ").size(), ' ');
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"render", "--bogus"}, {"render", "--out"}, {"options", "--bogus"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto result = run(arguments);
        EXPECT_EQ(result.code, int(HostExitCode::usage));
        std::istringstream lines(result.err.substr(result.err.find('\n') + 1));
        std::vector<std::string> usage;
        for (std::string line; std::getline(lines, line);) usage.push_back(line);
        ASSERT_GE(usage.size(), 2u);
        EXPECT_EQ(usage.front().substr(0, prefix.size()), prefix);
        const std::string form = indent + "brinkvault-widgets " + arguments.front() + " ";
        // The first line counts as one form. Each later line that starts with the indent and the
        // command's name starts another, and these commands have two forms.
        std::size_t forms = 1;
        for (std::size_t index = 1; index < usage.size(); ++index) {
            EXPECT_EQ(usage[index].substr(0, indent.size()), indent) << usage[index];
            // Continuation lines sit exactly at the indent, never deeper.
            EXPECT_NE(usage[index][indent.size()], ' ') << usage[index];
            if (usage[index].rfind(form, 0) == 0) ++forms;
        }
        EXPECT_EQ(forms, 2u) << result.err;
        // And so does the command's help.
        const std::string help = run({arguments.front(), "--help"}).out;
        // The error's usage, everything after its first line, must also be the start of the
        // command's help.
        EXPECT_EQ(help.substr(0, result.err.size() - result.err.find('\n') - 1),
                  result.err.substr(result.err.find('\n') + 1));
    }
}

// Parameter names given on the command line give unknownIntent. Names in a file give
// badConfiguration, with the file's path in front. Every message lists the intent's parameters in
// declaration order.
TEST_F(WidgetHostTests, AnUnknownParameterErrorListsTheParametersThereAre) {
    const auto unknownConfig = writeFile("unknown.json", R"({"colour":1})");
    const auto unknownParams = writeFile("params.json", R"({"nope":1})");
    const std::string configurationParameters = "(its parameters: shade, source, showTags, count)";
    const std::string pageParameters = "(its parameters: widgetKey, pageCount)";
    const struct {
        std::vector<std::string> arguments;
        HostExitCode code;
        std::string message;
    } cases[] = {
        {{"options", "--kind", "test.widget", "--parameter", "colour"}, HostExitCode::unknownIntent,
         "TestConfigurationIntent has no parameter \"colour\" " + configurationParameters},
        {{"options", "--intent", "TestPageIntent", "--parameter", "nope"}, HostExitCode::unknownIntent,
         "TestPageIntent has no parameter \"nope\" " + pageParameters},
        {{"run-intent", "--intent", "TestPageIntent", "--param", "nope=1"}, HostExitCode::unknownIntent,
         "TestPageIntent has no parameter \"nope\" " + pageParameters},
        {{"snapshot", "--kind", "test.widget", "--family", "small", "--config", unknownConfig},
         HostExitCode::badConfiguration,
         unknownConfig + ": TestConfigurationIntent has no parameter \"colour\" " + configurationParameters},
        {{"run-intent", "--intent", "TestPageIntent", "--params", unknownParams}, HostExitCode::badConfiguration,
         unknownParams + ": TestPageIntent has no parameter \"nope\" " + pageParameters},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
        const auto result = run(testCase.arguments);
        EXPECT_EQ(result.code, int(testCase.code));
        EXPECT_EQ(result.err, "brinkvault-widgets: " + testCase.message + "\n");
    }
}

// A file that is not JSON is reported in a single line naming the path, with a 1-based line and
// column. A file that ends early is placed one past its last character, so '{' ends at column 2.
// JSON the parser won't hold is placed at its offending character. That means a number's first
// character when it is beyond a double, or the bracket that goes past 512 levels. This is the
// 513th of 600 brackets, or the 512th after an object that is itself level one.
TEST_F(WidgetHostTests, AFileThatIsNotJSONIsReportedOnceWithWhereItGoesWrong) {
    const struct {
        const char* name;
        std::string contents;
        std::string problem;
    } cases[] = {
        {"empty", "", "not valid JSON: it ends at line 1, column 1 before the value is complete"},
        {"unclosed", "{", "not valid JSON: it ends at line 1, column 2 before the value is complete"},
        {"unclosed before a newline", "{\"shade\":\"dark\",\n", "not valid JSON: it ends at line 2, column 1 before the value is complete"},
        {"cut literal", "{\"showTags\":tru", "not valid JSON: it ends at line 1, column 16 before the value is complete"},
        {"stray word", "{\"shade\":\n  \"dark\" x}", "not valid JSON at line 2, column 10"},
        {"not JSON at all", "shade=dark\n", "not valid JSON at line 1, column 1"},
        {"trailing text", "{}\n\n{}", "not valid JSON at line 3, column 1"},
        {"trailing comma", "{\"shade\":\"dark\",}", "not valid JSON at line 1, column 17"},
        {"raw tab in a string", "{\"source\":\"a\tb\"}", "not valid JSON at line 1, column 13"},
        // JSON to the letter that a double cannot hold, or that nests past the parser's depth.
        {"number too large", "{\"shade\": 1e999}", "a number beyond the range of a double at line 1, column 11"},
        {"negative number too large", "{\"shade\":\n  -1e400}", "a number beyond the range of a double at line 2, column 3"},
        {"too large after one in a string", "{\"source\":\"1e999\",\"shade\":-1e400}",
         "a number beyond the range of a double at line 1, column 27"},
        {"600 levels", std::string(600, '[') + std::string(600, ']'), "nested deeper than 512 levels at line 1, column 513"},
        // The object is the first level, so its 512th bracket is one too many.
        {"600 levels after a newline", "{\"shade\":\n" + std::string(600, '['), "nested deeper than 512 levels at line 2, column 512"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto path = writeFile("broken.json", testCase.contents);
        const std::string expected = "brinkvault-widgets: " + path + ": " + testCase.problem + "\n";
        // Both readers of a file, --config and --params, must report the same single line.
        for (const auto& arguments : {std::vector<std::string>{"snapshot", "--kind", "test.widget", "--family", "small",
                                                               "--config", path},
                                      std::vector<std::string>{"run-intent", "--intent", "TestPageIntent", "--params",
                                                               path}}) {
            const auto result = run(arguments);
            EXPECT_EQ(result.code, int(HostExitCode::badConfiguration));
            EXPECT_EQ(result.err, expected);
        }
    }
}

// Without --pretty an answer is one line, and with it more than five, but the JSON is the same.
TEST_F(WidgetHostTests, AnswersAreOneLineUnlessPrettyIsAsked) {
    const auto compact = run({"list"});
    const auto pretty = run({"list", "--pretty"});
    EXPECT_EQ(std::count(compact.out.begin(), compact.out.end(), '\n'), 1);
    EXPECT_GT(std::count(pretty.out.begin(), pretty.out.end(), '\n'), 5);
    EXPECT_EQ(compact.json(), pretty.json());
}

TEST_F(WidgetHostTests, ConfigurationFilesAreRegularFilesOfAtMostOneMebibyte) {
    const std::string padded = R"({"shade":"dark"})";
    // Trailing spaces are valid JSON, so atLimit is a good configuration of exactly
    // maximumConfigurationBytes bytes, while overLimit is larger by the length of the object. A
    // directory and the endless /dev/zero are refused as well.
    const auto atLimit = writeFile("limit.json", padded + std::string(WidgetHost::maximumConfigurationBytes - padded.size(), ' '));
    const auto overLimit = writeFile("over.json", padded + std::string(WidgetHost::maximumConfigurationBytes, ' '));
    const struct {
        std::string config;
        int code;
    } cases[] = {
        {atLimit, 0},
        {overLimit, int(HostExitCode::badConfiguration)},
        {home_.path().string(), int(HostExitCode::badConfiguration)},
        {"/dev/zero", int(HostExitCode::badConfiguration)},
    };
    for (const auto& testCase : cases) {
        const auto result = run({"snapshot", "--kind", "test.widget", "--family", "small", "--config", testCase.config});
        EXPECT_EQ(result.code, testCase.code) << testCase.config << result.err;
        // Only refused files are also tried with run-intent, since the accepted configuration is
        // not a valid parameter file for the page intent.
        if (testCase.code == 0) continue;
        const auto intent = run({"run-intent", "--intent", "TestPageIntent", "--params", testCase.config});
        EXPECT_EQ(intent.code, testCase.code) << testCase.config;
    }
}

// Runs the command in another process that is ended if it blocks; gives how it ended.
brinkvault::testsupport::FreshProcessStatus runWithoutBlocking(const std::vector<std::string>& arguments) {
    // 30 is the deadline handed to the child; a child still blocked by then is ended.
    return brinkvault::testsupport::runInFreshProcess(hostCommand, 30, arguments);
}

// A FIFO in place of a configuration file or a state file must be refused without waiting. Opening
// a FIFO for reading waits for a writer, and the child's deadline turns such a wait into a failed
// status rather than a hung test.
TEST_F(WidgetHostTests, FIFOsInPlaceOfFilesAreRefusedWithoutWaiting) {
    const auto fifo = home_.path() / "config.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(runWithoutBlocking({"timeline", "--kind", "test.widget", "--family", "small", "--config",
                                          fifo.string()}),
              int(HostExitCode::badConfiguration));

    // The state folder must exist before FIFOs can be made in it.
    std::filesystem::create_directories(WidgetHostState::directory());
    // Each state file in turn is a FIFO, and both the reloads command and a timeline must fail
    // instead of waiting on it.
    for (const char* name : {"reloads.json", "state.json"}) {
        const auto path = WidgetHostState::directory() / name;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(runWithoutBlocking({"reloads"}), int(HostExitCode::failure)) << name;
        EXPECT_EQ(runWithoutBlocking(smallTimeline), int(HostExitCode::failure)) << name;
        std::filesystem::remove(path);
    }
}

// A state file that is a folder, too large, or without read permission must fail every command
// that reads it. The failure must come before the intent or the provider runs, name the path, and
// leave the file as it was. The reload log and state file are read by every command; a widget file
// is read only by its own timeline.
TEST_F(WidgetHostTests, StateThatCannotBeReadFailsTheCommandBeforeAnythingRunsAndIsKept) {
    ASSERT_EQ(run(smallTimeline).code, 0);
    ASSERT_EQ(run(pageIntent).code, 0);
    const auto directory = WidgetHostState::directory();
    const auto inPlaceFolder = [](const std::filesystem::path& path) { std::filesystem::create_directory(path); };
    const auto overCap = [](const std::filesystem::path& path) {
        std::ofstream(path, std::ios::binary) << std::string(WidgetHostState::maximumFileBytes + 1, '[');
    };
    const auto unreadable = [](const std::filesystem::path& path) {
        std::ofstream(path, std::ios::binary) << "{}";
        ::chmod(path.c_str(), 0);
    };
    const struct {
        std::filesystem::path path;
        std::function<void(const std::filesystem::path&)> damage;
        bool everyCommand; // else only the widget's own timeline reads it
    } cases[] = {
        {directory / "reloads.json", inPlaceFolder, true},
        {directory / "reloads.json", overCap, true},
        {directory / "reloads.json", unreadable, true},
        {directory / "state.json", inPlaceFolder, true},
        {directory / "state.json", unreadable, true},
        {widgetFile("systemSmall"), inPlaceFolder, false},
        {widgetFile("systemSmall"), overCap, false},
        {widgetFile("systemSmall"), unreadable, false},
    };
    // Root reads a file whatever its mode, so under root the unreadable cases are skipped after
    // the file is restored.
    const bool rootReadsAnything = ::geteuid() == 0;
    for (const auto& testCase : cases) {
        // The file's contents before the damage, or an empty string when it didn't exist, in which
        // case nothing is written back.
        const std::string saved = readFile(testCase.path);
        std::filesystem::remove(testCase.path);
        testCase.damage(testCase.path);
        struct stat before {};
        // lstat looks at the path itself, so the folder case is seen as a folder.
        ASSERT_EQ(::lstat(testCase.path.c_str(), &before), 0);
        if (rootReadsAnything && (before.st_mode & 0777) == 0) {
            std::filesystem::remove(testCase.path);
            if (!saved.empty()) writeFile(std::filesystem::relative(testCase.path, home_.path()).string(), saved);
            continue;
        }
        std::vector<std::vector<std::string>> commands = {smallTimeline};
        if (testCase.everyCommand) commands.insert(commands.end(), {pageIntent, {"reloads"}});
        for (const auto& command : commands) {
            const std::size_t reloadsBefore = WidgetCenter::shared().reloadLog().size();
            const std::int64_t computationsBefore = provider_->computations;
            const auto result = run(command);
            EXPECT_EQ(result.code, int(HostExitCode::failure)) << testCase.path << " " << command[0];
            EXPECT_NE(result.err.find(testCase.path.string()), std::string::npos) << result.err;
            // An unchanged reload log shows that the page intent did not perform.
            EXPECT_EQ(WidgetCenter::shared().reloadLog().size(), reloadsBefore) << "the intent ran";
            EXPECT_EQ(provider_->computations, computationsBefore) << "the provider ran";
        }
        struct stat after {};
        ASSERT_EQ(::lstat(testCase.path.c_str(), &after), 0);
        // The same inode and size show that the damaged file was neither replaced nor truncated.
        EXPECT_EQ(after.st_ino, before.st_ino) << testCase.path;
        EXPECT_EQ(after.st_size, before.st_size) << testCase.path;
        ::chmod(testCase.path.c_str(), 0600);
        std::filesystem::remove_all(testCase.path);
        if (!saved.empty()) writeFile(std::filesystem::relative(testCase.path, home_.path()).string(), saved);
    }
    // The two requests of the page intent run at the start are still logged.
    EXPECT_EQ(run({"reloads"}).json().size(), 2u);
}

// Files that can be read but do not decode, whether wrong in shape or not JSON at all, are renamed
// to NAME.corrupt-TIMESTAMP. The timestamp is the UTC time of the command that replaces them, and
// the copies keep their contents with owner-only permissions. The page intent sets the reload log
// and state file aside at the start time, and the timeline sets the widget file aside one second
// later.
TEST_F(WidgetHostTests, StateThatDoesNotDecodeIsSetAsideAndReplaced) {
    ASSERT_EQ(run(smallTimeline).code, 0);
    const auto directory = WidgetHostState::directory();
    const struct {
        std::filesystem::path path;
        std::string contents;
        std::string setAsideAt; // when the command that replaces it runs
    } damaged[] = {
        {directory / "reloads.json", R"({"reloads":12})", "20261213T100000Z"},
        {directory / "state.json", "not JSON", "20261213T100000Z"},
        {widgetFile("systemSmall"), R"({"kind":"test.widget","family":"systemSmall"})", "20261213T100001Z"},
    };
    // Written after the first timeline, so the widget file already exists to be overwritten.
    for (const auto& file : damaged) std::ofstream(file.path, std::ios::binary) << file.contents;

    const auto intent = run(pageIntent);
    ASSERT_EQ(intent.code, 0) << intent.err;
    // The command still succeeds, and reports on the error stream that files were set aside.
    EXPECT_NE(intent.err.find("set aside"), std::string::npos);
    EXPECT_EQ(run({"reloads"}).json().size(), 2u);
    clock_.advance(1);
    const auto timeline = run(smallTimeline);
    ASSERT_EQ(timeline.code, 0) << timeline.err;
    // The undecodable widget file is set aside and its timeline computed again, and then cached
    // for the next run.
    EXPECT_FALSE(timeline.json()["cached"].get<bool>());
    EXPECT_TRUE(run(smallTimeline).json()["cached"].get<bool>());

    for (const auto& file : damaged) {
        const auto copies = filesStartingWith(file.path.parent_path(), file.path.filename().string() + ".corrupt-");
        ASSERT_EQ(copies.size(), 1u) << file.path;
        EXPECT_EQ(copies[0].filename().string(), file.path.filename().string() + ".corrupt-" + file.setAsideAt);
        EXPECT_EQ(readFile(copies[0]), file.contents);
        // The copies are readable and writable by their owner only.
        EXPECT_EQ(std::filesystem::status(copies[0]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // An undecodable state file is set aside without a new one taking its place.
    EXPECT_FALSE(std::filesystem::exists(directory / "state.json"));
}

// A widget file whose status cannot be looked at must fail the command and stay as it is, with no
// corrupt copy. Two paths reach it: a timeline finding an undecodable file it would set aside, and
// the reloads command carrying an older state file over a newer widget file it cannot see.
TEST_F(WidgetHostTests, AWidgetFileThatCannotBeLookedAtIsNeitherSetAsideNorWrittenOver) {
    const auto older = [] {
        // An older state file holding a cached timeline for the default small widget, computed a
        // minute before the start time, with a reload date an hour after the start.
        const JSONValue cached{{"computedAt", "2026-12-13T09:59:00.000Z"},
                               {"output",
                                {{"kind", "test.widget"},
                                 {"entries", JSONValue::array({JSONValue{{"date", "2026-12-13T09:00:00Z"},
                                                                         {"entry", {{"computation", 41}}}}})},
                                 {"reloadPolicy", {{"type", "after"}, {"date", "2026-12-13T11:00:00Z"}}}}}};
        // Stored timelines are keyed by kind, family and the configuration values' JSON, joined
        // with '|'.
        return JSONValue{{"timelines", {{"test.widget|systemSmall|" + defaultValues().dump(), cached}}}}.dump();
    }();
    const struct {
        const char* name;
        std::string widgetContents; // empty: the widget's own timeline, as stored
        std::string olderState;     // empty: none to carry over
        std::vector<std::string> command;
    } cases[] = {
        // The timeline is computed again and would replace the file it could not set aside.
        {"undecodable widget file", R"({"kind":"test.widget"})", "", smallTimeline},
        // The carried-over timeline would replace the newer one it could not see.
        {"newer widget file", "", older, {"reloads"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from a stored small timeline.
        ASSERT_EQ(run(smallTimeline).code, 0);
        const auto file = widgetFile("systemSmall");
        if (!testCase.widgetContents.empty()) std::ofstream(file, std::ios::binary) << testCase.widgetContents;
        if (!testCase.olderState.empty()) writeFile("WidgetHost/state.json", testCase.olderState);
        const std::string before = readFile(file);
        {
            // While failingLook is alive, FailingStatusChecks is active for the widget file; the
            // command must fail and name the file.
            brinkvault::testsupport::FailingStatusChecks failingLook(file, 0, 1);
            const auto result = run(testCase.command);
            EXPECT_EQ(result.code, int(HostExitCode::failure)) << result.err;
            EXPECT_NE(result.err.find(file.string()), std::string::npos) << result.err;
        }
        // The widget file is unchanged, and no corrupt copy of it exists.
        EXPECT_EQ(readFile(file), before);
        EXPECT_TRUE(filesStartingWith(file.parent_path(), file.filename().string() + ".corrupt-").empty());
        // Once the file can be looked at, the command does what it was asked.
        EXPECT_EQ(run(testCase.command).code, 0);
        // After the carry-over the state file is gone, and the newer widget file was kept rather
        // than replaced by the older timeline.
        if (!testCase.olderState.empty()) {
            EXPECT_FALSE(std::filesystem::exists(WidgetHostState::directory() / "state.json"));
            EXPECT_EQ(readFile(file), before);
        }
        // The next case starts with no state at all.
        std::filesystem::remove_all(WidgetHostState::directory());
    }
}

// An older single state file holds a reload of the test widget, then 300 requests for another kind
// (more than the log keeps), and two cached timelines. The small timeline was computed 30 s before
// that reload, the large one a minute after it. The first command moves all of it into the current
// state once and keeps only the newest requests. Even so, the small timeline is still treated as
// stale, while the large one stays cached with computation 42.
TEST_F(WidgetHostTests, AnOlderStateFileIsCarriedOverOnceWithoutLosingAReloadTime) {
    // A reload of the widget followed by more requests than the log keeps.
    JSONValue reloads = JSONValue::array({JSONValue{{"requestedAt", "2026-12-13T09:01:00.250Z"}, {"kind", "test.widget"}}});
    // Each of these 300 requests is one second later than the last, starting 3000 s before the
    // start time. All are for other.widget, so none touches the test widget's timelines.
    for (int minute = 0; minute < 300; ++minute) {
        reloads.push_back(JSONValue{{"requestedAt", ISO8601::formatWithMilliseconds(
                                                        clock_.now().addingTimeInterval(-3000 + minute))},
                                    {"kind", "other.widget"}});
    }
    const auto cached = [&](const std::string& computedAt, std::int64_t computation) {
        return JSONValue{{"computedAt", computedAt},
                         {"output",
                          {{"kind", "test.widget"},
                           {"entries", JSONValue::array({JSONValue{{"date", "2026-12-13T09:00:00Z"},
                                                                   {"entry", {{"computation", computation}}}}})},
                           {"reloadPolicy", {{"type", "after"}, {"date", "2026-12-13T10:05:00Z"}}}}}};
    };
    const std::string values = defaultValues().dump();
    const JSONValue older{{"reloads", reloads},
                          {"timelines",
                           {{"test.widget|systemSmall|" + values, cached("2026-12-13T09:00:30.000Z", 41)},
                            {"test.widget|systemLarge|" + values, cached("2026-12-13T09:02:00.000Z", 42)}}}};
    writeFile("WidgetHost/state.json", older.dump(2));

    const JSONValue log = run({"reloads"}).json();
    // The log is cut to maximumReloads, keeping the newest; its first entry is the one that many
    // places from the end of the older list.
    ASSERT_EQ(log.size(), WidgetHostState::maximumReloads);
    EXPECT_EQ(log.back(), reloads.back());
    EXPECT_EQ(log.front(), reloads[reloads.size() - WidgetHostState::maximumReloads]);
    // The older file is removed once its contents are carried over.
    EXPECT_FALSE(std::filesystem::exists(WidgetHostState::directory() / "state.json"));

    // The small widget's timeline predates the widget's reload, which the log no longer shows.
    EXPECT_FALSE(run(smallTimeline).json()["cached"].get<bool>());
    const JSONValue large = run({"timeline", "--kind", "test.widget", "--family", "large"}).json();
    EXPECT_TRUE(large["cached"].get<bool>());
    EXPECT_EQ(large["entries"][0]["entry"]["computation"], 42);
    EXPECT_EQ(large["reloadPolicy"]["date"], "2026-12-13T10:05:00Z");
    // Only the small timeline was computed; the large one came from the carried-over state.
    EXPECT_EQ(provider_->computations, 1);
    // A second read gives the same log, so the old file was not carried over twice.
    EXPECT_EQ(run({"reloads"}).json(), log);
}

// 150 page intents request 300 reloads, yet the log holds only maximumReloads. The large widget is
// asked for at the start and again an hour before the retention period ends, and is computed again
// because its 600 s reload date passed long ago. Two hours later the small widget, last asked for
// more than the retention period ago, is dropped when another configuration is stored, while the
// large one stays. Last, one more configuration than maximumWidgets is stored, one second apart
// each, and only the newest maximumWidgets files remain, each under 64 KiB.
TEST_F(WidgetHostTests, TheStateStaysBounded) {
    for (int index = 0; index < 150; ++index) ASSERT_EQ(run(pageIntent).code, 0);
    const JSONValue log = run({"reloads"}).json();
    EXPECT_EQ(log.size(), WidgetHostState::maximumReloads);

    // A widget not asked for in the retention period is dropped when another is stored.
    const std::vector<std::string> largeTimeline = {"timeline", "--kind", "test.widget", "--family", "large"};
    ASSERT_EQ(run(smallTimeline).code, 0);
    ASSERT_EQ(run(largeTimeline).code, 0);
    clock_.advance(WidgetHostState::widgetRetention - 3600);
    EXPECT_FALSE(run(largeTimeline).json()["cached"].get<bool>());
    clock_.advance(7200);
    const auto other = writeFile("other.json", R"({"count":1})");
    ASSERT_EQ(run({"timeline", "--kind", "test.widget", "--family", "small", "--config", other}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(widgetFile("systemSmall")));
    EXPECT_TRUE(std::filesystem::exists(widgetFile("systemLarge")));

    // However many configurations are asked for, the newest are kept.
    for (std::size_t count = 0; count <= WidgetHostState::maximumWidgets; ++count) {
        const auto config = writeFile("count.json", R"({"count":)" + std::to_string(count + 10) + "}");
        clock_.advance(1);
        ASSERT_EQ(run({"timeline", "--kind", "test.widget", "--family", "small", "--config", config}).code, 0);
    }
    const auto stored = filesStartingWith(WidgetHostState::directory() / "widgets", "");
    EXPECT_EQ(stored.size(), WidgetHostState::maximumWidgets);
    // The last loop pass used count maximumWidgets + 10, so its file must be among those kept.
    JSONValue newest = defaultValues();
    newest["count"] = WidgetHostState::maximumWidgets + 10;
    EXPECT_TRUE(std::filesystem::exists(widgetFile("systemSmall", newest)));
    for (const auto& file : stored) EXPECT_LT(std::filesystem::file_size(file), 64u * 1024);
}

// Six fresh processes each run the page intent ten times against the same state, all writing the
// reload log at once, and every one of their 120 requests must arrive. Their reloads make this
// process's cached small timeline stale, so its provider computes a second time. The children's
// computations count only in their own providers.
TEST_F(WidgetHostTests, ProcessesShareTheReloadLogAndTheStoredTimelines) {
    EXPECT_FALSE(run(smallTimeline).json()["cached"].get<bool>());
    EXPECT_TRUE(run(smallTimeline).json()["cached"].get<bool>());
    constexpr int processes = 6;
    const auto statuses = brinkvault::testsupport::runInFreshProcesses(processes, 120, pageIntentRunner);
    EXPECT_EQ(statuses, brinkvault::testsupport::allExited(processes));
    // Two requests per intent, none lost to a concurrent writer.
    EXPECT_EQ(run({"reloads"}).json().size(), std::size_t{processes * intentsEach * 2});
    // Another process's reload makes this one ask the provider again.
    EXPECT_FALSE(run(smallTimeline).json()["cached"].get<bool>());
    EXPECT_EQ(provider_->computations, 2);
}

// Width and height of a PNG file, read back through cairo.
std::pair<int, int> pngSize(const std::filesystem::path& path) {
    // cairo reports a failed load through the surface's status rather than a null pointer, so 0×0
    // stands for an unreadable file; the surface is destroyed either way.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    const std::pair<int, int> size = ok ? std::pair{cairo_image_surface_get_width(surface),
                                                    cairo_image_surface_get_height(surface)}
                                        : std::pair{0, 0};
    cairo_surface_destroy(surface);
    return size;
}

// A small render is 170 by 170 pixels at scale 1 and twice that at scale 2. Its answer describes
// the link and the one button, with the page intent's parameters.
TEST_F(WidgetHostTests, RendersAnEntryToPNGWithItsButtonsAndLink) {
    const auto output = home_.path() / "small.png";
    for (const char* scale : {"1", "2"}) {
        const auto result = run({"render", "--kind", "test.widget", "--family", "small", "--scale", scale,
                                 "--appearance", "dark", "--out", output.string()});
        ASSERT_EQ(result.code, 0) << result.err;
        const int factor = std::stoi(scale);
        EXPECT_EQ(pngSize(output), std::pair(170 * factor, 170 * factor));
        const auto json = result.json();
        EXPECT_EQ(json["widgetURL"], "brinkvault://quota");
        ASSERT_EQ(json["buttons"].size(), 1u);
        EXPECT_EQ(json["buttons"][0]["intent"], "TestPageIntent");
        EXPECT_EQ(json["buttons"][0]["parameters"]["pageCount"], 3);
    }
    // tinted is not a mode that render takes.
    EXPECT_EQ(run({"render", "--kind", "test.widget", "--family", "small", "--mode", "tinted", "--out",
                   output.string()}).code,
              int(HostExitCode::usage));
}

TEST_F(WidgetHostTests, RendersTheWholeBundleWithAnIndexPage) {
    const auto folder = home_.path() / "gallery";
    const auto result = run({"render", "--all", "--out", folder.string()});
    ASSERT_EQ(result.code, 0) << result.err;
    // Two families times three appearances make six files. The large accented image is 728 by 764
    // at the default scale, and the index page names the small light image.
    EXPECT_EQ(result.json()["files"].size(), 6u); // two families, three appearances
    EXPECT_EQ(pngSize(folder / "test.widget-systemLarge-accented.png"), std::pair(728, 764));
    std::ifstream index(folder / "index.html");
    std::stringstream html;
    html << index.rdbuf();
    EXPECT_NE(html.str().find("test.widget-systemSmall-light.png"), std::string::npos);
}

TEST_F(WidgetHostTests, RenderAllTakesTheOptionsItsSynopsisNames) {
    const auto folder = home_.path() / "gallery";
    // --entry and --scale are accepted with --all. At scale 1 the large image is 364 by 382, half
    // the default size, so --all draws at scale 2 unless told otherwise.
    const auto result = run({"render", "--all", "--out", folder.string(), "--entry", "placeholder", "--scale", "1"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.json()["files"].size(), 6u);
    EXPECT_EQ(pngSize(folder / "test.widget-systemLarge-accented.png"), std::pair(364, 382));
    EXPECT_NE(run({"render", "--help"}).out.find("render --all --out FOLDER [--entry"), std::string::npos);
}

// Each bad argument is refused with a usage error before the output folder exists or the provider
// runs; the plain command then makes the folder and its index.
TEST_F(WidgetHostTests, RenderAllChecksEveryArgumentBeforeItMakesItsFolder) {
    const auto folder = home_.path() / "gallery";
    const auto config = writeFile("config.json", R"({"shade":"dark"})");
    const std::vector<std::string> all = {"render", "--all", "--out", folder.string()};
    const struct {
        std::vector<std::string> more;
        std::string error;
    } cases[] = {
        {{"--config", config}, "--config does not go with --all"},
        {{"--entry", "bogus"}, "--entry takes timeline, snapshot, preview or placeholder"},
        {{"--scale", "3"}, "--scale takes 1 or 2"},
    };
    for (const auto& testCase : cases) {
        std::vector<std::string> arguments = all;
        arguments.insert(arguments.end(), testCase.more.begin(), testCase.more.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto result = run(arguments);
        EXPECT_EQ(result.code, int(HostExitCode::usage));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "brinkvault-widgets: " + testCase.error);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    EXPECT_EQ(provider_->computations, 0);
    EXPECT_EQ(run(all).code, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "index.html"));
}

// What --out names must be a folder or become one; the error names it as given and nothing
// is drawn. A single render names the whole path it could not write, not its last part.
TEST_F(WidgetHostTests, AnOutThatCannotBeAFolderIsNamedAndNothingIsDrawn) {
    const auto file = writeFile("afile", "kept");
    // Both the file itself and a folder below it fail as 'Not a directory', and the message names
    // --out as it was given.
    for (const std::string& out : {file, file + "/gallery"}) {
        SCOPED_TRACE(out);
        const auto result = run({"render", "--all", "--out", out});
        EXPECT_EQ(result.code, int(HostExitCode::failure));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "brinkvault-widgets: cannot make the folder " + out + ": Not a directory\n");
    }
    EXPECT_EQ(provider_->computations, 0);
    EXPECT_EQ(readFile(file), "kept");

    // A single render under a file, or under a missing folder, fails naming the whole output path,
    // and the missing folder is not created.
    for (const std::string& out : {file + "/small.png", (home_.path() / "missing" / "small.png").string()}) {
        SCOPED_TRACE(out);
        const auto result = run({"render", "--kind", "test.widget", "--family", "small", "--out", out});
        EXPECT_EQ(result.code, int(HostExitCode::failure));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("brinkvault-widgets: cannot write " + out + ": ", 0), 0u) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "missing"));
}

// clone gives a copy with parameters of its own: clearing source and setting shade on the copy
// leave the original's values unchanged. The copy's values then hold only shade and showTags,
// because count was never set and source is now cleared.
TEST(IntentTests, CopiesOwnTheirParameters) {
    TestConfigurationIntent original;
    original.source = std::string("mac-1");
    auto copy = original.clone();
    copy->parameter("source")->clear();
    copy->parameter("shade")->setValueJSON("dark");
    EXPECT_EQ(original.source.value, "mac-1");
    EXPECT_EQ(original.shade.value, TestShade::light);
    EXPECT_EQ(copy->parameterValuesJSON(), (JSONValue{{"shade", "dark"}, {"showTags", true}}));
}

// With English first, a key found in the English table is translated and filled in. A key missing
// from every table is filled in as written, and a verbatim string is neither looked up nor filled,
// so '50% of %@' survives. With Chinese first, numbered placeholders take the arguments by
// position, and an argument that looks like a format is inserted as plain text.
TEST(LocalizedTextTests, LooksUpTheChosenLocalizationAndFallsBackToTheKey) {
    brinkvault::testsupport::TemporaryHome home;
    const auto resources = home.path() / "resources";
    std::filesystem::create_directories(resources / "strings");
    std::ofstream(resources / "strings" / "en.json") << R"({"Updated %@":"Updated %@ ago"})";
    std::ofstream(resources / "strings" / "zh-Hans.json") << R"({"Updated %@":"%@前更新","Order %2$@ %1$@":"%1$@-%2$@"})";
    // Points the string lookup at the tables just written.
    setenv("BRINKVAULT_RESOURCES_DIR", resources.c_str(), 1);
    {
        ScopedLocaleOverride english("en_US", "UTC", {"en-US", "zh-Hans-CN"});
        EXPECT_EQ(LocalizedStringResource("Updated %@", {"5m"}).resolved(), "Updated 5m ago");
        EXPECT_EQ(LocalizedStringResource("Missing %@ key", {"a"}).resolved(), "Missing a key");
        EXPECT_EQ(LocalizedStringResource::verbatim("50% of %@").resolved(), "50% of %@");
    }
    {
        ScopedLocaleOverride chinese("zh_CN", "Asia/Shanghai", {"zh-Hans-CN", "en-US"});
        EXPECT_EQ(LocalizedStringResource("Updated %@", {"5分钟"}).resolved(), "5分钟前更新");
        EXPECT_EQ(LocalizedStringResource("Order %2$@ %1$@", {"a", "b"}).resolved(), "a-b");
        // An argument is inserted as text, never read as a format.
        EXPECT_EQ(LocalizedStringResource("Updated %@", {"%@%d"}).resolved(), "%@%d前更新");
    }
    // Unset so later tests do not look up strings in this temporary folder.
    unsetenv("BRINKVAULT_RESOURCES_DIR");
}

}  // namespace widget_host_tests
