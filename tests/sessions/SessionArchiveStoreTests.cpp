// The session archive: folder layout, writes, manifests and cached renderings.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "core/QuotaSnapshotStoreError.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "sessions/QuotaSessionArchiveStore.h"
#include "sessions/QuotaSessionStoreError.h"
#include "sessions/QuotaSessionTranscriptRenderer.h"
#include "support/FailingStatusChecks.h"

namespace brinkvault {
namespace session_archive_store_tests {

using testsupport::transcriptOf;
using testsupport::numberedMessages;

// Provider identity used by default in the helpers below. Its id "claude" names the provider
// folder and the read calls. Its name "Claude" comes back as providerName in manifest entries and
// as the provider group's name.
const QuotaSessionProviderIdentity claude{"claude", "Claude"};
// Default profile passed to every write and render. The expected rendering.json in the write test
// shows how it is stored: an automatic avatar with an empty value, and an empty display name.
const QuotaUserProfileSettings noProfile;

// Fixture over the shared session-store support. The tests here use its container(), tree(),
// readText, writeText and clock_ to build stores and inspect what they leave on disk.
class SessionArchiveStoreTest : public testsupport::SessionStoreTest {
protected:
    // Each call constructs a new store over the same container override. Tests therefore compare
    // what separate store instances write and find, not state held by one object.
    QuotaSessionArchiveStore archive() const { return QuotaSessionArchiveStore(QuotaSyncConfiguration{}, container()); }
    // Folder inside the container that the tests treat as the archive's root. archiveTree() and
    // every layout expectation are relative to it.
    std::filesystem::path archiveRoot() const { return container() / "quota-session-archive"; }
    // Builds <root>/mac/providers/<provider>, for example .../mac/providers/claude by default. It
    // only forms a path and creates nothing.
    std::filesystem::path providerFolder(const std::string& provider = "claude") const {
        return archiveRoot() / "mac" / "providers" / provider;
    }
    // Every item below the archive root, relative and sorted, folders ending in "/".
    std::vector<std::string> archiveTree() const {
        // Collected in the order tree() yields them. The comparisons against literal lists rely on
        // that order.
        std::vector<std::string> items;
        for (const auto& item : tree()) {
            const std::string prefix = "quota-session-archive/";
            // rfind(prefix, 0) == 0 is a starts-with test. The size check drops the root's own
            // entry "quota-session-archive/", which would otherwise become an empty string. For
            // example, "quota-session-archive/mac/" is kept as "mac/".
            if (item.rfind(prefix, 0) == 0 && item.size() > prefix.size()) items.push_back(item.substr(prefix.size()));
        }
        return items;
    }
    // Replaces the whole archive of one provider under source "mac", with "You" as the fallback
    // user name, so each test states only the transcripts and, where needed, the theme.
    void replace(const std::vector<QuotaSessionTranscriptBundle>& transcripts,
                 QuotaSessionConversationTheme theme = QuotaSessionConversationTheme::bubble,
                 const QuotaSessionProviderIdentity& provider = claude) const {
        // A fresh store per call, as archive() builds one each time.
        archive().replaceProviderArchive("mac", provider, transcripts, theme, noProfile, "You");
    }
    // Same shape as replace(), but merges transcripts into the claude provider instead of
    // replacing them, and the provider is fixed.
    void upsert(const std::vector<QuotaSessionTranscriptBundle>& transcripts,
                QuotaSessionConversationTheme theme = QuotaSessionConversationTheme::bubble) const {
        archive().upsertProviderArchiveTranscripts("mac", claude, transcripts, theme, noProfile, "You");
    }
};

// Builds a two-message transcript with the given id. Two calls with the same id and text compare
// equal, which the round-trip checks rely on; a different text gives a different transcript, which
// is how the upsert test spots a rewrite.
QuotaSessionTranscriptBundle session(const std::string& id, const std::string& text = "hello") {
    return transcriptOf(id, numberedMessages(2, 1, text));
}

// A store whose configuration names no container at all.
QuotaSessionArchiveStore archiveWithoutContainer() {
    QuotaSyncConfiguration configuration;
    // With an empty app group id and no override, the store has nowhere to write. Later tests
    // expect writes that have work to do to throw QuotaSnapshotStoreError, and loadAllManifests to
    // return an empty list.
    configuration.appGroupID = "";
    return QuotaSessionArchiveStore(configuration);
}

// MARK: Layout

TEST(SessionArchiveLayoutTests, SanitizingReplacesSlashColonAndSpaceOnly) {
    // Only '/', ':' and ' ' become '_'. Tracing "a:1 / b": a, ':'→_, 1, ' '→_, '/'→_, ' '→_, b
    // gives "a_1___b". Tab, dot and dash stay. The empty string and ".." pass through unchanged,
    // so refusing such names is left to the writers tested further down.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a:1 / b", "a_1___b"},
        {"x/y", "x_y"},
        {"Tab\tand.dot-dash", "Tab\tand.dot-dash"},
        {"", ""},
        {"..", ".."},
    };
    for (const auto& [identifier, expected] : cases) {
        // Streaming the identifier names the failing case in the report.
        EXPECT_EQ(QuotaSessionArchiveStore::sanitizedPathComponent(identifier), expected) << identifier;
    }
}

TEST_F(SessionArchiveStoreTest, SourceFolderIsTheSanitizedIdentifier) {
    // The source record's first field is the id; the two empty lists and the zero count leave the
    // manifest with no sessions.
    archive().saveSourceManifest({"a:1 / b", "Mac", "host", ""}, {}, {}, 0);
    // The manifest sits in a folder named by the sanitized id, directly below the root.
    EXPECT_TRUE(std::filesystem::exists(archiveRoot() / "a_1___b" / "manifest.json"));
    // Loading takes the raw id and sanitizes it the same way to find the file.
    ASSERT_TRUE(archive().loadManifest("a:1 / b"));
    // Identifiers that sanitize alike share the folder.
    EXPECT_EQ(archive().loadManifest("a_1___b")->sourceID, "a:1 / b");
}

// With an empty source id the folder component is empty, so the manifest lands in the root itself
// and the tree holds nothing else.
TEST_F(SessionArchiveStoreTest, EmptySourceKeepsItsManifestAtTheArchiveRoot) {
    archive().saveSourceManifest({"", "Nowhere", "", ""}, {}, {}, 0);
    EXPECT_EQ(archiveTree(), (std::vector<std::string>{"manifest.json"}));
    ASSERT_TRUE(archive().loadManifest(""));
}

// Proves the override alone is enough. The empty app group id does not stop writes or synchronous
// reads when a container path is passed in.
TEST_F(SessionArchiveStoreTest, OverrideIsUsedWithoutTheAppGroupContainer) {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "";
    QuotaSessionArchiveStore store(configuration, container());
    store.replaceProviderArchive("mac", claude, {session("s1")}, QuotaSessionConversationTheme::bubble, noProfile,
                                 "You");
    EXPECT_TRUE(store.loadTranscript("mac", "claude", "s1"));
}

// MARK: Writes

TEST_F(SessionArchiveStoreTest, ReplaceWritesTranscriptsAndRenderMetadata) {
    // "team/s:2" is stored as team_s_2.json. Only transcripts and rendering.json are written; the
    // markdown and html folders appear only once a load renders a page, as later tests show.
    replace({session("s1"), session("team/s:2")});
    EXPECT_EQ(archiveTree(), (std::vector<std::string>{
                                 "mac/",
                                 "mac/providers/",
                                 "mac/providers/claude/",
                                 "mac/providers/claude/derived/",
                                 "mac/providers/claude/derived/rendering.json",
                                 "mac/providers/claude/transcripts/",
                                 "mac/providers/claude/transcripts/s1.json",
                                 "mac/providers/claude/transcripts/team_s_2.json",
                             }));
    // Compared as an exact string, so any change to the key order, the indentation or the " : "
    // separator breaks this test. It records the fallback name, the theme and the profile used at
    // write time.
    EXPECT_EQ(readText(providerFolder() / "derived" / "rendering.json"),
              "{\n  \"fallbackUserName\" : \"You\",\n  \"theme\" : \"bubble\",\n  \"userProfile\" : {\n"
              "    \"avatar\" : {\n      \"kind\" : \"automatic\",\n      \"value\" : \"\"\n    },\n"
              "    \"displayName\" : \"\"\n  }\n}");
    // Loading by the unsanitized id reaches the same file and decodes to a bundle equal to the one
    // written.
    EXPECT_EQ(archive().loadTranscript("mac", "claude", "team/s:2"), session("team/s:2"));
}

TEST_F(SessionArchiveStoreTest, ReplaceDropsEverythingOfTheProviderAndAnEmptyListCreatesNothing) {
    replace({session("s1"), session("s2")});
    // Loading first creates derived/markdown/s1.md, so the next check shows that replace also
    // clears cached renderings and not only transcripts.
    ASSERT_TRUE(archive().loadMarkdown("mac", "claude", "s1"));
    // The tree after this replace keeps only s3 and a rewritten rendering.json. Both old
    // transcripts and the cached markdown are gone.
    replace({session("s3")});
    EXPECT_EQ(archiveTree(), (std::vector<std::string>{
                                 "mac/",
                                 "mac/providers/",
                                 "mac/providers/claude/",
                                 "mac/providers/claude/derived/",
                                 "mac/providers/claude/derived/rendering.json",
                                 "mac/providers/claude/transcripts/",
                                 "mac/providers/claude/transcripts/s3.json",
                             }));
    // An empty list removes the provider folder entirely and leaves its parents, mac/ and
    // mac/providers/.
    replace({});
    EXPECT_EQ(archiveTree(), (std::vector<std::string>{"mac/", "mac/providers/"}));
}

TEST_F(SessionArchiveStoreTest, UpsertKeepsOtherTranscriptsAndDropsTheRewrittenSessionsRenderings) {
    replace({session("s1"), session("s2")});
    for (const char* id : {"s1", "s2"}) {
        // Both loads fill the markdown and html caches for each session before the upsert.
        ASSERT_TRUE(archive().loadMarkdown("mac", "claude", id));
        ASSERT_TRUE(archive().loadHTML("mac", "claude", id));
    }
    // s1 is rewritten and s3 is added. Only s1's cached pages are dropped, so s2.md and s2.html
    // survive. The theme is unchanged, so rendering.json stays valid.
    upsert({session("s1", "rewritten"), session("s3")});
    EXPECT_EQ(archiveTree(), (std::vector<std::string>{
                                 "mac/",
                                 "mac/providers/",
                                 "mac/providers/claude/",
                                 "mac/providers/claude/derived/",
                                 "mac/providers/claude/derived/html/",
                                 "mac/providers/claude/derived/html/s2.html",
                                 "mac/providers/claude/derived/markdown/",
                                 "mac/providers/claude/derived/markdown/s2.md",
                                 "mac/providers/claude/derived/rendering.json",
                                 "mac/providers/claude/transcripts/",
                                 "mac/providers/claude/transcripts/s1.json",
                                 "mac/providers/claude/transcripts/s2.json",
                                 "mac/providers/claude/transcripts/s3.json",
                             }));
    // The rewritten session renders anew instead of serving the old text.
    EXPECT_EQ(archive().loadMarkdown("mac", "claude", "s1"),
              QuotaSessionTranscriptRenderer::markdown(session("s1", "rewritten")));
}

// The upsert passes the terminal theme while rendering.json holds bubble. The whole html folder is
// dropped, including pages of sessions the upsert did not touch.
TEST_F(SessionArchiveStoreTest, UpsertWithOtherRenderSettingsDropsEveryCachedPage) {
    replace({session("s1"), session("s2")});
    ASSERT_TRUE(archive().loadHTML("mac", "claude", "s1"));
    ASSERT_TRUE(archive().loadMarkdown("mac", "claude", "s1"));
    // Only s2 is upserted, yet s1's html goes too, because it was rendered with the old settings.
    upsert({session("s2")}, QuotaSessionConversationTheme::terminal);
    EXPECT_FALSE(std::filesystem::exists(providerFolder() / "derived" / "html"));
    // Markdown does not depend on the settings.
    EXPECT_TRUE(std::filesystem::exists(providerFolder() / "derived" / "markdown" / "s1.md"));
    // The next load renders with the terminal theme, which shows that rendering.json now records
    // the new settings.
    EXPECT_EQ(archive().loadHTML("mac", "claude", "s1"),
              QuotaSessionTranscriptRenderer::styledHTML(session("s1"), QuotaSessionConversationTheme::terminal,
                                                         noProfile, "You"));
}

// Control case for the one above. With equal settings, s1.html outlives an upsert that touches
// only s2.
TEST_F(SessionArchiveStoreTest, UpsertWithTheSameRenderSettingsKeepsOtherSessionsPages) {
    replace({session("s1"), session("s2")});
    ASSERT_TRUE(archive().loadHTML("mac", "claude", "s1"));
    upsert({session("s2")});
    EXPECT_TRUE(std::filesystem::exists(providerFolder() / "derived" / "html" / "s1.html"));
}

TEST_F(SessionArchiveStoreTest, EmptyListsAndSetsDoNothingEvenWithoutAContainer) {
    const QuotaSessionArchiveStore store = archiveWithoutContainer();
    // An empty upsert or removal returns before looking for a container, so it cannot fail for
    // lack of one.
    EXPECT_NO_THROW(store.upsertProviderArchiveTranscripts("mac", claude, {}, QuotaSessionConversationTheme::bubble,
                                                           noProfile, "You"));
    EXPECT_NO_THROW(store.removeProviderArchiveTranscripts("mac", "claude", {}));
    // Empty provider identifiers are refused only where there is something to do.
    EXPECT_NO_THROW(archive().removeProviderArchiveTranscripts("mac", "", {}));
    // Replacing with an empty list still has work to do, deleting the provider folder, so it needs
    // the container and throws.
    EXPECT_THROW(store.replaceProviderArchive("mac", claude, {}, QuotaSessionConversationTheme::bubble, noProfile, "You"),
                 QuotaSnapshotStoreError);
    // A manifest save always writes, so it throws here even with empty lists.
    EXPECT_THROW(store.saveSourceManifest({"mac", "Mac", "", ""}, {}, {}, 0), QuotaSnapshotStoreError);
}

TEST_F(SessionArchiveStoreTest, RemoveDeletesTranscriptsOnlyAndSkipsMissingOnes) {
    replace({session("s1"), session("s2")});
    ASSERT_TRUE(archive().loadMarkdown("mac", "claude", "s1"));
    // "never-archived" has no file and is skipped without an error. The expected tree keeps s1.md,
    // because removal deletes only the transcript.
    archive().removeProviderArchiveTranscripts("mac", "claude", {"s1", "never-archived"});
    EXPECT_EQ(archiveTree(), (std::vector<std::string>{
                                 "mac/",
                                 "mac/providers/",
                                 "mac/providers/claude/",
                                 "mac/providers/claude/derived/",
                                 "mac/providers/claude/derived/markdown/",
                                 "mac/providers/claude/derived/markdown/s1.md",
                                 "mac/providers/claude/derived/rendering.json",
                                 "mac/providers/claude/transcripts/",
                                 "mac/providers/claude/transcripts/s2.json",
                             }));
}

// Every case must throw QuotaSessionStoreError and leave the tree exactly as before. Identifiers
// are therefore checked before anything is written or deleted. For example, the upsert of s2
// followed by a NUL id must not store s2 first.
TEST_F(SessionArchiveStoreTest, WritesRefuseIdentifiersThatCannotNameAFolderAndTouchNothing) {
    replace({session("s1")});
    const std::vector<std::string> before = archiveTree();
    // The length argument keeps the embedded NUL. Built from the literal alone, the string would
    // stop at it and become "s".
    const std::string withNul("s\0x", 3);
    const auto bubble = QuotaSessionConversationTheme::bubble;
    // The first case passes an empty list yet throws, unlike the empty removal with an empty
    // provider above. An invalid provider is refused once there is work to do.
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"replace, empty provider", [&] { archive().replaceProviderArchive("mac", {"", ""}, {}, bubble, noProfile, "You"); }},
        {"replace, provider ..", [&] { archive().replaceProviderArchive("mac", {"..", ""}, {session("s1")}, bubble, noProfile, "You"); }},
        {"replace, source .", [&] { archive().replaceProviderArchive(".", claude, {session("s1")}, bubble, noProfile, "You"); }},
        {"replace, session with NUL", [&] { archive().replaceProviderArchive("mac", claude, {session(withNul)}, bubble, noProfile, "You"); }},
        {"upsert, empty provider", [&] { archive().upsertProviderArchiveTranscripts("mac", {"", ""}, {session("s2")}, bubble, noProfile, "You"); }},
        {"upsert, source ..", [&] { archive().upsertProviderArchiveTranscripts("..", claude, {session("s2")}, bubble, noProfile, "You"); }},
        {"upsert, session with NUL", [&] { archive().upsertProviderArchiveTranscripts("mac", claude, {session("s2"), session(withNul)}, bubble, noProfile, "You"); }},
        {"remove, empty provider", [&] { archive().removeProviderArchiveTranscripts("mac", "", {"s1"}); }},
        {"remove, provider .", [&] { archive().removeProviderArchiveTranscripts("mac", ".", {"s1"}); }},
        {"remove, session with NUL", [&] { archive().removeProviderArchiveTranscripts("mac", "claude", {"s1", withNul}); }},
        {"manifest, source ..", [&] { archive().saveSourceManifest({"..", "Up", "", ""}, {}, {}, 0); }},
        {"manifest, source with NUL", [&] { archive().saveSourceManifest({withNul, "Nul", "", ""}, {}, {}, 0); }},
    };
    // The same `before` serves every case, which only holds if no case changes anything.
    for (const auto& [name, write] : cases) {
        EXPECT_THROW(write(), QuotaSessionStoreError) << name;
        EXPECT_EQ(archiveTree(), before) << name;
    }
}

TEST_F(SessionArchiveStoreTest, WritesNeverGoThroughALinkedFolder) {
    const auto elsewhere = container() / "elsewhere";
    std::filesystem::create_directories(elsewhere / "claude" / "transcripts");
    writeText(elsewhere / "claude" / "transcripts" / "keep.json", "{}");
    std::filesystem::create_directories(archiveRoot() / "mac");
    // mac/providers becomes a link to a folder outside the archive. A naive write to
    // mac/providers/claude would then land in elsewhere/claude.
    std::filesystem::create_directory_symlink(elsewhere, archiveRoot() / "mac" / "providers");

    // Replace, upsert and remove each refuse with FileError instead of following the link.
    EXPECT_THROW(replace({session("s1")}), platform::FileError);
    EXPECT_THROW(upsert({session("s1")}), platform::FileError);
    EXPECT_THROW(archive().removeProviderArchiveTranscripts("mac", "claude", {"keep"}), platform::FileError);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "claude" / "transcripts" / "keep.json"));
    // Reads the first entry of the target's transcripts folder and expects keep.json there.
    EXPECT_EQ(std::filesystem::directory_iterator(elsewhere / "claude" / "transcripts")->path().filename(), "keep.json");

    // A linked provider folder is replaced as a link: its target stays.
    std::filesystem::remove(archiveRoot() / "mac" / "providers");
    std::filesystem::create_directories(archiveRoot() / "mac" / "providers");
    // This time the provider folder itself is the link, pointing at elsewhere/claude.
    std::filesystem::create_directory_symlink(elsewhere / "claude", providerFolder());
    // Replacing removes the link and writes a real folder in its place. The target's keep.json is
    // untouched.
    replace({session("s1")});
    EXPECT_FALSE(std::filesystem::is_symlink(providerFolder()));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "claude" / "transcripts" / "keep.json"));
}

TEST_F(SessionArchiveStoreTest, ALookThatFailsFailsTheWriteOrRemovalAndChangesNothing) {
    const struct {
        const char* name;
        // For each case the named path's first status check is made to fail, so the test can see
        // whether the code acts on a guess or stops.
        std::filesystem::path looked; // the item whose first look fails
        std::function<void()> change;
    } cases[] = {
        // Taken for "nothing there", the removal would return with the transcript in place.
        {"remove a transcript", providerFolder() / "transcripts" / "s1.json",
         [&] { archive().removeProviderArchiveTranscripts("mac", "claude", {"s1"}); }},
        {"replace with nothing", providerFolder(), [&] { replace({}); }},
        // Taken for "no link", the write would go wherever the folder leads.
        {"upsert", archiveRoot() / "mac" / "providers", [&] { upsert({session("s2")}); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Every case starts from the same one-transcript archive.
        replace({session("s1")});
        const std::vector<std::string> before = archiveTree();
        {
            // The failure lasts only for this block. The retry after it runs with normal status
            // checks.
            testsupport::FailingStatusChecks failingLook(testCase.looked, 0, 1);
            EXPECT_THROW(testCase.change(), platform::FileError);
        }
        // A failed look must leave the tree as it was, with no partial removal or write.
        EXPECT_EQ(archiveTree(), before);
        EXPECT_NO_THROW(testCase.change());
        // The retry must both succeed and change the tree. Otherwise the unchanged check above
        // would pass even for a change that never does anything.
        EXPECT_NE(archiveTree(), before);
    }
}

// Reads answer "not found" (false or empty) for identifiers that writes would refuse, instead of
// throwing.
TEST_F(SessionArchiveStoreTest, ReadsTreatUnusableIdentifiersAsNotFound) {
    replace({session("s1")});
    const std::string withNul("s1\0", 3);
    EXPECT_FALSE(archive().containsTranscript("..", "claude", "s1"));
    EXPECT_FALSE(archive().containsTranscript("mac", ".", "s1"));
    EXPECT_FALSE(archive().loadTranscript("mac", "claude", withNul));
    // An empty provider means "search all providers", but the NUL session id still yields nothing.
    EXPECT_FALSE(archive().loadTranscript("mac", "", withNul));
    EXPECT_FALSE(archive().loadMarkdown("mac", "..", "s1"));
    EXPECT_FALSE(archive().loadManifest(".."));
}

TEST(SessionArchiveFilterTests, SyncModesAdmitTheirRolesInOrder) {
    using testsupport::message;
    const std::vector<QuotaSessionMessage> messages{
        message("system", QuotaSessionRole::system, "s"), message("user1", QuotaSessionRole::user, "u"),
        message("assistant", QuotaSessionRole::assistant, "a"), message("tool", QuotaSessionRole::tool, "t"),
        message("user2", QuotaSessionRole::user, "u")};
    // Each mode keeps a subset in the input order. lite keeps none; promptsOnly keeps user
    // messages; promptsAndAnswers adds assistant messages; fullTranscript also keeps system and
    // tool messages.
    const std::vector<std::pair<QuotaSessionSyncMode, std::vector<std::string>>> cases{
        {QuotaSessionSyncMode::lite, {}},
        {QuotaSessionSyncMode::promptsOnly, {"user1", "user2"}},
        {QuotaSessionSyncMode::promptsAndAnswers, {"user1", "assistant", "user2"}},
        {QuotaSessionSyncMode::fullTranscript, {"system", "user1", "assistant", "tool", "user2"}},
    };
    for (const auto& [mode, expected] : cases) {
        std::vector<std::string> kept;
        for (const auto& kept_message : QuotaSessionArchiveStore::filteredTranscriptMessages(messages, mode)) {
            kept.push_back(kept_message.id);
        }
        // toString(mode) labels which mode failed.
        EXPECT_EQ(kept, expected) << toString(mode);
    }
}

// MARK: Manifests

QuotaSessionDescriptor describedSession(int number, std::optional<platform::Date> endedAt) {
    // Ids run "d0", "d1", … so the expectations can name sessions by number.
    QuotaSessionDescriptor descriptor = testsupport::sessionDescriptor("d" + std::to_string(number), endedAt);
    // Odd numbers get a project path and even numbers get none. This yields both kinds of project
    // group checked further down.
    descriptor.projectPath = number % 2 ? std::optional<std::string>("/work/app") : std::nullopt;
    return descriptor;
}

TEST_F(SessionArchiveStoreTest, ManifestKeepsTheLatestEightySessionsUndatedLast) {
    std::vector<QuotaSessionDescriptor> descriptors;
    // 90 dated sessions in rising order, then 10 undated ones.
    for (int number = 0; number < 100; ++number) {
        std::optional<platform::Date> endedAt;
        // Dated sessions end 60 seconds apart in rising order, so d89 is the newest and d0 the
        // oldest dated one.
        if (number < 90) endedAt = platform::Date::fromTimeIntervalSince1970(1767000000.0 + 60.0 * number);
        descriptors.push_back(describedSession(number, endedAt));
    }
    // An empty title, checked later to appear as "Untitled Session".
    descriptors[5].title = "";
    // The last argument, 7, comes back as transcriptCount as given. The empty second list gives
    // aggregateCount 0.
    archive().saveSourceManifest({"mac", "Mac", "mac.local", "macOS"}, descriptors, {}, 7);

    const auto manifest = archive().loadManifest("mac");
    ASSERT_TRUE(manifest);
    // descriptorCount counts all 100 descriptors, not just the 80 listed.
    EXPECT_EQ(manifest->descriptorCount, 100);
    EXPECT_EQ(manifest->aggregateCount, 0);
    EXPECT_EQ(manifest->transcriptCount, 7);
    EXPECT_EQ(manifest->hostName, "mac.local");
    // updatedAt is taken from the fixture clock at save time.
    EXPECT_EQ(manifest->updatedAt, clock_.now());
    // Newest first, the 90 dated sessions run d89 … d0. The first 80 of them are d89 down to d10,
    // so d9 … d0 and all ten undated sessions fall off the list.
    ASSERT_EQ(manifest->recentSessions.size(), 80u);
    EXPECT_EQ(manifest->recentSessions.front().id, "d89");
    EXPECT_EQ(manifest->recentSessions.back().id, "d10");
    // Each descriptor carries 100 tokens; the provider group in the next test sums three of them
    // to 300.
    EXPECT_EQ(manifest->recentSessions.front().totalTokens, 100);
    EXPECT_EQ(manifest->recentSessions.front().providerName, "Claude");

    // Leaves d0 … d5, all dated, so the list holds all six, newest first.
    descriptors.resize(6);
    archive().saveSourceManifest({"mac", "Mac", "", ""}, descriptors, {}, 0);
    const auto fewer = archive().loadManifest("mac");
    ASSERT_TRUE(fewer);
    std::vector<std::string> order;
    for (const auto& recent : fewer->recentSessions) order.push_back(recent.id);
    EXPECT_EQ(order, (std::vector<std::string>{"d5", "d4", "d3", "d2", "d1", "d0"}));
    EXPECT_EQ(archive().loadManifest("mac")->recentSessions.front().title, "Untitled Session");
    // A host name saved as "" loads as "". A manifest with no hostName key loads as nullopt
    // instead, as the next test shows.
    EXPECT_EQ(archive().loadManifest("mac")->hostName, "");
}

TEST_F(SessionArchiveStoreTest, ManifestGroupsNameProvidersAndProjects) {
    std::vector<QuotaSessionDescriptor> descriptors;
    for (int number = 0; number < 3; ++number) {
        // d0 and d2 have no project and d1 has /work/app. That gives one provider group and two
        // project groups.
        descriptors.push_back(describedSession(number, platform::Date::fromTimeIntervalSince1970(1767000000.0 + number)));
    }
    archive().saveSourceManifest({"mac", "Mac", "", ""}, descriptors, {}, 0);
    const auto manifest = archive().loadManifest("mac");
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->providerGroups.size(), 1u);
    // All three sessions fall in one provider group. The 3 and 300 match three sessions of 100
    // tokens each.
    EXPECT_EQ(manifest->providerGroups[0], (QuotaSessionArchiveGroupManifest{"claude", "Claude", std::nullopt, 3, 300}));
    ASSERT_EQ(manifest->projectGroups.size(), 2u);
    for (const auto& group : manifest->projectGroups) {
        // Sessions without a project path are grouped under the id "unknown", with no detail. A
        // named project uses its path as both id and detail.
        if (group.id == "unknown") {
            EXPECT_EQ(group.detail, std::nullopt);
        } else {
            EXPECT_EQ(group.detail, group.id);
        }
    }
}

TEST_F(SessionArchiveStoreTest, ManifestKeysAreRequiredButHostName) {
    const std::string complete = R"({"sourceID":"mac","sourceName":"Mac","updatedAt":"2026-01-01T00:00:00Z",
        "descriptorCount":1,"aggregateCount":0,"transcriptCount":0,"providerGroups":[],"projectGroups":[],
        "recentSessions":[]})";
    // Written by hand to test the decoder alone. hostName is absent, and every other key is
    // present.
    writeText(archiveRoot() / "mac" / "manifest.json", complete);
    ASSERT_TRUE(archive().loadManifest("mac"));
    EXPECT_EQ(archive().loadManifest("mac")->hostName, std::nullopt);

    std::string withoutCount = complete;
    // Erases 20 characters, the exact length of "transcriptCount":0, (quote, 15 letters, quote,
    // colon, 0, comma), so the JSON stays well-formed with one key missing.
    withoutCount.erase(withoutCount.find("\"transcriptCount\":0,"), 20);
    writeText(archiveRoot() / "mac" / "manifest.json", withoutCount);
    // A missing required key makes the whole manifest fail to load, rather than defaulting the
    // field.
    EXPECT_FALSE(archive().loadManifest("mac"));
}

TEST_F(SessionArchiveStoreTest, AllManifestsAreNewestFirstAndSkipOtherFilesOfThatName) {
    // Nothing is saved yet, so the list is empty rather than an error.
    EXPECT_TRUE(archive().loadAllManifests().empty());
    archive().saveSourceManifest({"old", "Old", "", ""}, {}, {}, 0);
    // Moves the clock 60 seconds so that "new" has the later updatedAt.
    clock_.advance(60);
    archive().saveSourceManifest({"new", "New", "", ""}, {}, {}, 0);
    // A transcript of session "manifest" is a "manifest.json" of another shape.
    archive().replaceProviderArchive("old", claude, {session("manifest")}, QuotaSessionConversationTheme::bubble,
                                     noProfile, "You");
    // A file that does not parse is skipped and does not fail the whole listing.
    writeText(archiveRoot() / "broken" / "manifest.json", "{");

    std::vector<std::string> sources;
    for (const auto& manifest : archive().loadAllManifests()) sources.push_back(manifest.sourceID);
    // Sorted by updatedAt, newest first, with the transcript and the broken file left out.
    EXPECT_EQ(sources, (std::vector<std::string>{"new", "old"}));
    EXPECT_TRUE(archiveWithoutContainer().loadAllManifests().empty());
}

// MARK: Reads

TEST_F(SessionArchiveStoreTest, CachedRenderingsAreServedAndAnEmptyOneIsRewritten) {
    replace({session("s1")});
    const auto markdownFile = providerFolder() / "derived" / "markdown" / "s1.md";
    const std::string rendered = QuotaSessionTranscriptRenderer::markdown(session("s1"));

    // The first load renders from the transcript and stores the result as s1.md.
    EXPECT_EQ(archive().loadMarkdown("mac", "claude", "s1"), rendered);
    EXPECT_EQ(readText(markdownFile), rendered);

    // A non-empty cache is served as it is, without checking it against the transcript.
    writeText(markdownFile, "cached text");
    EXPECT_EQ(archive().loadMarkdown("mac", "claude", "s1"), "cached text");

    // An empty cache file counts as missing, so it is rendered anew and overwritten.
    writeText(markdownFile, "");
    EXPECT_EQ(archive().loadMarkdown("mac", "claude", "s1"), rendered);
    EXPECT_EQ(readText(markdownFile), rendered);

    // The cache is read first, so it outlives its transcript.
    archive().removeProviderArchiveTranscripts("mac", "claude", {"s1"});
    // The cached markdown is still served although its transcript was removed.
    EXPECT_EQ(archive().loadMarkdown("mac", "claude", "s1"), rendered);
    // HTML was never cached, so it needs the transcript, finds none and returns nothing. The
    // failed load creates no html folder.
    EXPECT_FALSE(archive().loadHTML("mac", "claude", "s1"));
    EXPECT_FALSE(std::filesystem::exists(providerFolder() / "derived" / "html"));
}

TEST_F(SessionArchiveStoreTest, EmptyProviderSearchesEveryProviderAndStoresOnlyOverAnExistingFile) {
    replace({session("s1")});
    // An empty provider id looks through every provider folder of the source. A named provider
    // without the file finds nothing.
    EXPECT_TRUE(archive().containsTranscript("mac", "", "s1"));
    EXPECT_FALSE(archive().containsTranscript("mac", "codex", "s1"));
    EXPECT_FALSE(archive().loadTranscript("mac", "codex", "s1"));
    EXPECT_EQ(archive().loadTranscript("mac", "", "s1"), session("s1"));

    const std::vector<std::string> before = archiveTree();
    const std::string rendered = QuotaSessionTranscriptRenderer::markdown(session("s1"));
    // Rendering through the empty provider returns the page but creates no cache file, as the
    // unchanged tree shows.
    EXPECT_EQ(archive().loadMarkdown("mac", "", "s1"), rendered);
    EXPECT_EQ(archiveTree(), before);

    const auto markdownFile = providerFolder() / "derived" / "markdown" / "s1.md";
    // Once a cache file exists, even an empty one, the same read rewrites it in place.
    writeText(markdownFile, "");
    EXPECT_EQ(archive().loadMarkdown("mac", "", "s1"), rendered);
    EXPECT_EQ(readText(markdownFile), rendered);
}

TEST_F(SessionArchiveStoreTest, LookupPrefersThePlainFolderOverDerived) {
    writeText(providerFolder() / "markdown" / "s1.md", "plain");
    writeText(providerFolder() / "derived" / "markdown" / "s1.md", "derived");
    // A page in the provider's own markdown folder wins over the derived one.
    EXPECT_EQ(archive().loadMarkdown("mac", "", "s1"), "plain");
    // Arguments are the source, the session, the folder kind and the file extension. The result is
    // the plain folder's path.
    EXPECT_EQ(archive().locateArchivedFile("mac", "s1", "markdown", "md"), providerFolder() / "markdown" / "s1.md");
}

TEST_F(SessionArchiveStoreTest, HTMLUsesTheCallersProviderMetadataOrTheDefaults) {
    // The discord theme is saved in claude's rendering.json; no html is rendered yet.
    replace({session("s1")}, QuotaSessionConversationTheme::discord);
    const auto defaults =
        QuotaSessionTranscriptRenderer::styledHTML(session("s1"), QuotaSessionConversationTheme::bubble, noProfile, "You");
    // The provider holding the transcript has its own settings, but the empty provider's
    // folder has none.
    EXPECT_EQ(archive().loadHTML("mac", "", "s1"), defaults);

    // Dropping the cached html forces a new render through claude's saved settings.
    std::filesystem::remove_all(providerFolder() / "derived" / "html");
    EXPECT_EQ(archive().loadHTML("mac", "claude", "s1"),
              QuotaSessionTranscriptRenderer::styledHTML(session("s1"), QuotaSessionConversationTheme::discord,
                                                         noProfile, "You"));

    // With rendering.json gone too, the render falls back to bubble with the default profile and
    // "You".
    std::filesystem::remove_all(providerFolder() / "derived");
    EXPECT_EQ(archive().loadHTML("mac", "claude", "s1"), defaults);
}

TEST_F(SessionArchiveStoreTest, AnUndecodableTranscriptIsContainedButNotLoaded) {
    // The file is cut off mid-object, so it exists but cannot be decoded.
    writeText(providerFolder() / "transcripts" / "s1.json", "{\"id\":");
    // contains looks only for the file, so it is true both for the named provider and through the
    // empty provider.
    EXPECT_TRUE(archive().containsTranscript("mac", "claude", "s1"));
    EXPECT_TRUE(archive().containsTranscript("mac", "", "s1"));
    EXPECT_FALSE(archive().loadTranscript("mac", "claude", "s1"));
    // Markdown needs the decoded transcript, so it fails as well and stores no cache.
    EXPECT_FALSE(archive().loadMarkdown("mac", "claude", "s1"));
}

TEST_F(SessionArchiveStoreTest, AsynchronousReadsUseTheAppGroupContainerNotTheOverride) {
    replace({session("s1")});
    // The async read ignores the override and looks in the app group container, so s1, written
    // through the override, is not found.
    EXPECT_FALSE(archive().loadTranscriptAsync("mac", "claude", "s1").get());

    // A store without an override writes into the app group container.
    QuotaSessionArchiveStore appGroupArchive{QuotaSyncConfiguration{}};
    appGroupArchive.replaceProviderArchive("mac", claude, {session("s2")}, QuotaSessionConversationTheme::bubble,
                                           noProfile, "You");
    // s2 is found through archive() only because the async read goes to the app group container.
    EXPECT_EQ(archive().loadTranscriptAsync("mac", "claude", "s2").get(), session("s2"));
    // The static form takes just a configuration and finds s2 through the empty-provider search.
    EXPECT_EQ(QuotaSessionArchiveStore::loadTranscriptAsync(QuotaSyncConfiguration{}, "mac", "", "s2").get(),
              session("s2"));
}

TEST_F(SessionArchiveStoreTest, ConcurrentAsynchronousReadsAgree) {
    QuotaSessionArchiveStore appGroupArchive{QuotaSyncConfiguration{}};
    appGroupArchive.replaceProviderArchive("mac", claude, {session("s1"), session("s2")},
                                           QuotaSessionConversationTheme::bubble, noProfile, "You");
    std::vector<std::future<std::optional<QuotaSessionTranscriptBundle>>> reads;
    for (int index = 0; index < 8; ++index) {
        // Eight reads are started at once, alternating between claude with s1 and the empty
        // provider with s2.
        reads.push_back(appGroupArchive.loadTranscriptAsync("mac", index % 2 ? "claude" : "", index % 2 ? "s1" : "s2"));
    }
    for (int index = 0; index < 8; ++index) {
        // Each future is read in start order and must match its own session, whichever read
        // finished first.
        EXPECT_EQ(reads[static_cast<std::size_t>(index)].get(), session(index % 2 ? "s1" : "s2"));
    }
}

}  // namespace session_archive_store_tests
} // namespace brinkvault
