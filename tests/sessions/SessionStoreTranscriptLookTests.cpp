// A look that fails is never taken for "nothing there", a removal never passes through a
// link, and the clean-up of one writer never takes a stage another writer is still
// filling.

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "support/FailingStatusChecks.h"
#include "support/FreshProcess.h"

namespace brinkvault {
namespace session_store_transcript_look_tests {

namespace fs = std::filesystem;
using namespace testsupport;

using SessionStoreTranscriptLookTest = SessionStoreTest;

// The look at each item a write or a removal decides on fails once (EIO): the operation
// either fails with the file error or takes effect, never returns with the old transcript
// still loading.
TEST_F(SessionStoreTranscriptLookTest, ALookThatFailsNeverPassesForNothingThere) {
    const auto old = numberedMessages(5);
    const auto plain = numberedMessages(2, 21);
    struct Case {
        const char* label;
        fs::path failingLook;
        bool removes; // removeTranscript, else a plain save over the sharded transcript
    };
    const Case cases[] = {
        {"plain save, session folder", sourceFolder() / "s", false},
        {"removal, session folder", sourceFolder() / "s", true},
        {"removal, plain file", sourceFolder() / "s.json", true},
        {"removal, set-aside folder", sourceFolder() / ".s:set-aside", true},
    };
    for (const Case& testCase : cases) {
        fs::remove_all(transcripts());
        store().saveTranscriptSharded(transcriptOf("s", old), {}, 2);
        writeText(sourceFolder() / "s.json", "{}"); // an older plain form the manifest hides
        fs::create_directories(sourceFolder() / ".s:set-aside");
        bool threw = false;
        {
            const FailingStatusChecks looks(testCase.failingLook, 0, 1);
            try {
                if (testCase.removes) {
                    store().removeTranscript("mac", "s");
                } else {
                    store().saveTranscript(transcriptOf("s", plain));
                }
            } catch (const platform::FileError& error) {
                threw = true;
                EXPECT_EQ(error.posixError(), EIO) << testCase.label;
            }
        }
        const auto loaded = loadedMessages();
        if (threw) continue;
        if (testCase.removes) {
            EXPECT_EQ(loaded, std::nullopt) << testCase.label;
            EXPECT_FALSE(fs::exists(sourceFolder() / ".s:set-aside")) << testCase.label;
        } else {
            EXPECT_EQ(loaded, plain) << testCase.label;
        }
    }
}

// Shards without a readable manifest are counted by looking for each in turn: a look that
// fails stops the append instead of putting the delta over that shard.
TEST_F(SessionStoreTranscriptLookTest, AnAppendCountingShardsStopsAtALookThatFails) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(6)), {}, 2);
    writeText(sourceFolder() / "s" / "manifest.json", "{ not a manifest");
    const std::string secondShard = readText(shardFile("s", 2));
    {
        const FailingStatusChecks looks(shardFile("s", 2), 0, 1);
        EXPECT_THROW(store().appendTranscriptDelta("mac", "Mac", {"claude", "Claude"}, "s", "Title", std::nullopt,
                                                   QuotaSessionSyncMode::fullTranscript, numberedMessages(1, 7), {}),
                     platform::FileError);
    }
    EXPECT_EQ(readText(shardFile("s", 2)), secondShard);
    EXPECT_FALSE(fs::exists(shardFile("s", 4)));
}

// A source folder that is a link to a folder elsewhere: every removal refuses to pass
// through it, and the removal of the whole source takes the link itself.
TEST_F(SessionStoreTranscriptLookTest, RemovalsNeverPassThroughALinkedSourceFolder) {
    const fs::path elsewhere = home_.path() / "elsewhere";
    struct Case {
        const char* label;
        std::function<void(const QuotaSessionStore&)> remove;
        bool refused; // else the link itself goes
    };
    const Case cases[] = {
        {"one transcript", [](const QuotaSessionStore& store) { store.removeTranscript("mac", "s2"); }, true},
        {"one sharded transcript", [](const QuotaSessionStore& store) { store.removeTranscript("mac", "s3"); }, true},
        {"by provider", [](const QuotaSessionStore& store) { store.removeTranscripts("mac", "claude"); }, true},
        {"by source", [](const QuotaSessionStore& store) { store.removeTranscripts("mac"); }, false},
    };
    for (const Case& testCase : cases) {
        fs::remove_all(transcripts());
        fs::remove_all(elsewhere);
        store().saveTranscript(transcriptOf("s2", numberedMessages(2)));
        store().saveTranscriptSharded(transcriptOf("s3", numberedMessages(3)), {}, 2);
        fs::rename(sourceFolder(), elsewhere);
        fs::create_directory_symlink(elsewhere, sourceFolder());

        if (testCase.refused) {
            EXPECT_THROW(testCase.remove(store()), platform::FileError) << testCase.label;
            EXPECT_TRUE(fs::is_symlink(sourceFolder())) << testCase.label;
        } else {
            testCase.remove(store());
            EXPECT_FALSE(fs::exists(fs::symlink_status(sourceFolder()))) << testCase.label;
        }
        EXPECT_TRUE(fs::is_regular_file(elsewhere / "s2.json")) << testCase.label;
        EXPECT_TRUE(fs::is_regular_file(elsewhere / "s3" / "manifest.json")) << testCase.label;
        EXPECT_TRUE(fs::is_regular_file(elsewhere / "s3" / "shards" / "shard-00002.json")) << testCase.label;
    }
    // A linked transcript folder is on the way of every removal of a source.
    fs::remove_all(transcripts());
    fs::create_directories(elsewhere / "mac");
    fs::create_directory_symlink(elsewhere, transcripts());
    EXPECT_THROW(store().removeTranscripts("mac"), platform::FileError);
    EXPECT_TRUE(fs::is_directory(elsewhere / "mac"));
}

// Another writer's save runs while this one fills its stage: its clean-up leaves the held
// stage alone, both saves return, and the later one's whole transcript loads.
TEST_F(SessionStoreTranscriptLookTest, AStageAnotherWriterIsFillingOutlivesACleanUp) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), {}, 1);
    const auto first = numberedMessages(8, 11);
    const auto second = numberedMessages(4, 31);
    bool secondWriterRan = false;
    using Step = platform::FileSystem::WriteStep;
    platform::FileSystem::setWriteStepHookForTesting([&](Step step, const fs::path& path) {
        // Midway through the first writer's shards.
        if (secondWriterRan || step != Step::renameFile || path.filename() != "shard-00004.json") return 0;
        secondWriterRan = true;
        store().saveTranscriptSharded(transcriptOf("s", second), {}, 1);
        return 0;
    });
    EXPECT_NO_THROW(store().saveTranscriptSharded(transcriptOf("s", first), {}, 1));
    platform::FileSystem::setWriteStepHookForTesting(nullptr);
    ASSERT_TRUE(secondWriterRan);
    EXPECT_EQ(loadedMessages(), first);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Two processes save a sharded transcript of the same session at once, round after round,
// on one core, so that one's clean-up often meets the other's stage. The arguments: the
// writer's index and the container; writer 0 writes messages from 101, writer 1 from 201.
const FreshProcessRole shardedWriter(
    "SessionStoreTranscriptLookTest.shardedWriter", [](const std::vector<std::string>& arguments) {
        // Both writers on the first core this process may use, so that one runs while the
        // other waits for the disk. (A lowered priority would starve it on a busy machine.)
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (!CPU_ISSET(cpu, &allowed)) continue;
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                break;
            }
        }
        // Both start saving together: each marks itself ready and waits for the other.
        const fs::path container = arguments.at(1);
        std::ofstream(container.parent_path() / ("ready-" + arguments.at(0))) << "ready";
        const fs::path other = container.parent_path() / (arguments.at(0) == "0" ? "ready-1" : "ready-0");
        for (int wait = 0; wait < 20000 && !fs::exists(other); ++wait) ::usleep(500);
        const QuotaSessionStore store(QuotaSyncConfiguration{}, container);
        const int firstNumber = 101 + 100 * std::stoi(arguments.at(0));
        store.saveTranscriptSharded(transcriptOf("s", numberedMessages(40, firstNumber)), {}, 1);
        return 0;
    });

TEST_F(SessionStoreTranscriptLookTest, TwoWritersOfOneTranscriptLeaveOneWholeTranscriptAndNoStage) {
    const auto old = numberedMessages(3);
    for (int round = 0; round < 6; ++round) {
        fs::remove_all(transcripts());
        for (const char* ready : {"ready-0", "ready-1"}) fs::remove(home_.path() / ready);
        store().saveTranscriptSharded(transcriptOf("s", old), {}, 1);
        const auto statuses = runInFreshProcesses(2, 120, shardedWriter, {container().string()});
        // Neither save fails for the other's sake: its stage is its own until it is in place.
        EXPECT_EQ(statuses, allExited(2)) << "round " << round;
        const auto loaded = loadedMessages();
        ASSERT_TRUE(loaded) << "round " << round << ": nothing loads";
        const bool neitherReturned = statuses.at(0) != 0 && statuses.at(1) != 0;
        EXPECT_TRUE((*loaded == numberedMessages(40, 101) && statuses.at(0) == 0) ||
                    (*loaded == numberedMessages(40, 201) && statuses.at(1) == 0) || (*loaded == old && neitherReturned))
            << "round " << round << ": " << loaded->size() << " messages";
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "round " << round;
    }
}

} // namespace session_store_transcript_look_tests
} // namespace brinkvault
