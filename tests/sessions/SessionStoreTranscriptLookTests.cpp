// A look that fails is never taken for "nothing there", a removal never passes through a
// link, the clean-up of one writer never takes a stage another writer is still filling,
// and two writers of one transcript never undo each other.

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "platform/Data.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "support/FailingFileReads.h"
#include "support/FailingStatusChecks.h"
#include "support/FreshProcess.h"

namespace brinkvault {
namespace session_store_transcript_look_tests {

namespace fs = std::filesystem;
using namespace testsupport;

using SessionStoreTranscriptLookTest = SessionStoreTest;

// A call run in its own thread that waits, once, at a point a hook chooses, until the
// test lets it go (or 30 s pass, so a lost release never hangs).
class HeldCall {
public:
    HeldCall() = default;
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    // Runs `call` as the held one; what it threw is kept for failure().
    void run(const std::function<void()>& call) {
        {
            const std::lock_guard lock(mutex_);
            caller_ = std::this_thread::get_id();
        }
        try {
            call();
        } catch (const std::exception& error) {
            const std::lock_guard lock(mutex_);
            failure_ = error.what();
        }
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // Whether the call reached its window (false when it finished without reaching it).
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_ || finished_; });
        return held_;
    }
    // Whether the call finished within `patience`.
    bool waitUntilFinished(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [this] { return finished_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::string failure() {
        const std::lock_guard lock(mutex_);
        return failure_;
    }

protected:
    // From a hook: the held call's thread waits here the first time it comes.
    void holdIfTheHeldCall() {
        std::unique_lock lock(mutex_);
        if (held_ || std::this_thread::get_id() != caller_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id caller_;
    bool held_ = false;
    bool released_ = false;
    bool finished_ = false;
    std::string failure_;
};

// A save (or removal) held just before a chosen write step of a chosen item.
class HeldWriter : public HeldCall {
public:
    HeldWriter(platform::FileSystem::WriteStep step, std::function<bool(const fs::path&)> item)
        : step_(step), item_(std::move(item)) {
        platform::FileSystem::setWriteStepHookForTesting(
            [this](platform::FileSystem::WriteStep step, const fs::path& path) {
                if (step == step_ && item_(path)) holdIfTheHeldCall();
                return 0;
            });
    }
    ~HeldWriter() { platform::FileSystem::setWriteStepHookForTesting(nullptr); }

private:
    const platform::FileSystem::WriteStep step_;
    const std::function<bool(const fs::path&)> item_;
};

// A removal, keep-newer read or migration held just after its look at the source folder.
class HeldLook : public HeldCall {
public:
    explicit HeldLook(fs::path sourceDirectory) : sourceDirectory_(std::move(sourceDirectory)) {
        QuotaSessionStore::setSourceFolderLookHookForTesting([this](const fs::path& path) {
            if (path == sourceDirectory_) holdIfTheHeldCall();
        });
    }
    ~HeldLook() { QuotaSessionStore::setSourceFolderLookHookForTesting(nullptr); }

private:
    const fs::path sourceDirectory_;
};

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
        // An older plain transcript the manifest hides, which loads once the folder goes.
        writeText(sourceFolder() / "s.json",
                  platform::stringFromData(store().encoder().encode(transcriptOf("s", numberedMessages(3, 41)))));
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
            EXPECT_EQ(looks.pending(), 0) << testCase.label << ": the look never failed";
        }
        const auto loaded = loadedMessages();
        if (threw) continue;
        if (testCase.removes) {
            EXPECT_EQ(loaded, std::nullopt) << testCase.label;
            EXPECT_FALSE(fs::exists(fs::symlink_status(sourceFolder() / "s.json"))) << testCase.label;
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

// The look that tells a linked source folder from a file fails: that is no "nothing
// there", and the transcript behind the link stays and still loads.
TEST_F(SessionStoreTranscriptLookTest, ARemovalWhoseLookAtALinkedSourceFolderFailsThrows) {
    const fs::path elsewhere = home_.path() / "elsewhere";
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), {}, 2);
    fs::rename(sourceFolder(), elsewhere);
    fs::create_directory_symlink(elsewhere, sourceFolder());
    {
        // Every look fails, as on a failing disk: a later look must not make up for it.
        constexpr int failing = 1000;
        const FailingStatusChecks looks(sourceFolder(), 0, failing);
        try {
            store().removeTranscript("mac", "s");
            ADD_FAILURE() << "the removal returned";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.posixError(), EIO);
        }
        EXPECT_LT(looks.pending(), failing);
    }
    EXPECT_EQ(loadedMessages(), numberedMessages(3));
}

// The provider removal walks past a folder it cannot list: that branch stays, every other
// transcript of the provider goes, and the other provider's stay.
TEST_F(SessionStoreTranscriptLookTest, AProviderRemovalGoesOnPastAFolderItCannotList) {
    store().saveTranscriptSharded(transcriptOf("z", numberedMessages(2)), {}, 1); // listed first, unlistable
    store().saveTranscriptSharded(transcriptOf("b", numberedMessages(2)), {}, 1);
    store().saveTranscript(transcriptOf("c", numberedMessages(2)));
    store().saveTranscript(transcriptOf("d", numberedMessages(2), "mac", "codex"));
    store().saveTranscriptSharded(transcriptOf("e", numberedMessages(2), "mac", "codex"), {}, 1);
    {
        // Both passes list it.
        const FailingFileReads listings(sourceFolder() / "z", 0, 2);
        EXPECT_NO_THROW(store().removeTranscripts("mac", "claude"));
        EXPECT_EQ(listings.pending(), 0);
    }
    EXPECT_TRUE(loadedMessages("z"));
    EXPECT_FALSE(loadedMessages("b"));
    EXPECT_FALSE(loadedMessages("c"));
    EXPECT_TRUE(loadedMessages("d"));
    EXPECT_TRUE(loadedMessages("e"));
}

// The listing of the source folder itself fails: that is all of the source, not one branch
// of it, so the removal throws, whichever of its two walks meets the fault, and what that
// walk would have taken still loads.
TEST_F(SessionStoreTranscriptLookTest, AProviderRemovalThatCannotListItsSourceFolderThrows) {
    struct Case {
        const char* label;
        int listingsBefore; // the walks' listings of the source folder that go through
        bool plainGone;     // the first walk, over plain transcripts, has run
    };
    const Case cases[] = {
        {"first walk", 0, false},
        {"second walk", 1, true},
    };
    for (const Case& testCase : cases) {
        fs::remove_all(transcripts());
        store().saveTranscriptSharded(transcriptOf("b", numberedMessages(2)), {}, 1);
        store().saveTranscript(transcriptOf("c", numberedMessages(2)));
        store().saveTranscript(transcriptOf("d", numberedMessages(2), "mac", "codex"));
        {
            const FailingFileReads listing(sourceFolder(), testCase.listingsBefore, 1);
            try {
                store().removeTranscripts("mac", "claude");
                ADD_FAILURE() << testCase.label << ": the removal returned";
            } catch (const platform::FileError& error) {
                EXPECT_EQ(error.posixError(), EIO) << testCase.label;
            }
            EXPECT_EQ(listing.pending(), 0) << testCase.label << ": the listing never failed";
        }
        EXPECT_TRUE(loadedMessages("b")) << testCase.label;
        EXPECT_EQ(loadedMessages("c").has_value(), !testCase.plainGone) << testCase.label;
        EXPECT_TRUE(loadedMessages("d")) << testCase.label;
    }
    // A source folder that is not there is nothing to remove, no failure.
    fs::remove_all(transcripts());
    EXPECT_NO_THROW(store().removeTranscripts("mac", "claude"));
}

// A stage another writer is still filling (it holds it) outlives this writer's clean-up;
// once that writer is gone, the next write of the transcript takes its stage.
TEST_F(SessionStoreTranscriptLookTest, AStageAnotherWriterIsFillingOutlivesACleanUp) {
    store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), {}, 1);
    const fs::path stage = sourceFolder() / ".s:0123456789abcdef.staging";
    writeText(stage / "shards" / "shard-00001.json", "[]");
    std::optional<platform::FolderLock> otherWriter = platform::FolderLock::hold(stage);

    const auto first = numberedMessages(8, 11);
    EXPECT_NO_THROW(store().saveTranscriptSharded(transcriptOf("s", first), {}, 1));
    EXPECT_EQ(loadedMessages(), first);
    EXPECT_EQ(leftovers(), std::vector<std::string>{stage.filename().string()});

    otherWriter.reset();
    const auto second = numberedMessages(4, 31);
    store().saveTranscriptSharded(transcriptOf("s", second), {}, 1);
    EXPECT_EQ(loadedMessages(), second);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A plain save and a sharded save of one transcript, in two threads: each is held in turn
// at every window of the other while the other runs. Both return, and one writer's whole
// transcript loads, never nothing (the sharded save's last step once took the plain file
// that the plain save had written after the swap).
TEST_F(SessionStoreTranscriptLookTest, APlainAndAShardedSaveOfOneTranscriptNeverUndoEachOther) {
    using Step = platform::FileSystem::WriteStep;
    const auto plain = numberedMessages(2, 21);
    const auto sharded = numberedMessages(4, 41);
    const std::function<void()> savePlain = [&] { store().saveTranscript(transcriptOf("s", plain)); };
    const std::function<void()> saveSharded = [&] {
        store().saveTranscriptSharded(transcriptOf("s", sharded), {}, 1);
    };
    const auto named = [](const fs::path& item) { return [item](const fs::path& path) { return path == item; }; };
    const auto anyItem = [](const fs::path&) { return true; };
    struct Window {
        const char* label;
        bool shardedWaits; // else the plain save waits while the sharded one runs
        Step step;         // the held writer waits just before this step
        std::function<bool(const fs::path&)> at; // of such an item
    };
    const Window windows[] = {
        {"sharded save, before its look", true, Step::renameFile,
         [](const fs::path& path) { return path.filename() == "manifest.json"; }},
        {"sharded save, between its look and its swap", true, Step::exchangeItems, anyItem},
        // The removal of the replaced folder, now at the stage's name, just before the last step.
        {"sharded save, between its swap and its last step", true, Step::removeItem,
         [](const fs::path& path) { return path.extension() == ".staging"; }},
        {"plain save, before its write", false, Step::createFile, named(sourceFolder() / "s.json")},
        {"plain save, between its write and its retiring of the folder", false, Step::moveItem,
         named(sourceFolder() / "s")},
    };
    for (const Window& window : windows) {
        fs::remove_all(transcripts());
        store().saveTranscriptSharded(transcriptOf("s", numberedMessages(3)), {}, 1);

        HeldWriter held(window.step, window.at);
        std::thread waiting([&] { held.run(window.shardedWaits ? saveSharded : savePlain); });
        if (!held.waitUntilHeld()) {
            waiting.join(); // a thread still joinable at the end of the test would end the program
            ADD_FAILURE() << window.label << ": never reached its window";
            continue;
        }
        // The other save runs meanwhile; it may have to wait for the held one to finish.
        std::atomic<bool> otherDone = false;
        std::string otherFailure;
        std::thread other([&] {
            try {
                (window.shardedWaits ? savePlain : saveSharded)();
            } catch (const std::exception& error) {
                otherFailure = error.what();
            }
            otherDone = true;
        });
        for (int wait = 0; wait < 50 && !otherDone; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held.release();
        waiting.join();
        other.join();

        EXPECT_EQ(held.failure(), "") << window.label;
        EXPECT_EQ(otherFailure, "") << window.label;
        const auto loaded = loadedMessages();
        ASSERT_TRUE(loaded) << window.label << ": nothing loads";
        EXPECT_TRUE(*loaded == plain || *loaded == sharded) << window.label << ": " << loaded->size() << " messages";
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << window.label;
    }
}

// A migration that found no source folder, and a plain save that makes it: the save
// writes its plain file while the migration waits after its look, and waits itself just
// before it retires a sharded form while the migration goes on. Both return and the save's
// whole transcript loads (the migration once went on unheld, put the save's file in shards
// and deleted it, and the save then retired those shards: nothing loaded).
TEST_F(SessionStoreTranscriptLookTest, AMigrationThatFoundNoSourceFolderNeverUndoesTheSaveThatMadeIt) {
    const auto saved = numberedMessages(3, 21);
    {
        HeldLook migration(sourceFolder());
        std::thread migrating([&] { migration.run([&] { store().migratePlainTranscriptToShards("mac", "s"); }); });
        if (!migration.waitUntilHeld()) {
            migrating.join(); // a thread still joinable at the end of the test would end the program
            FAIL() << "the migration never looked at the source folder";
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(sourceFolder())));

        HeldWriter save(platform::FileSystem::WriteStep::moveItem,
                        [this](const fs::path& path) { return path == sourceFolder() / "s"; });
        std::thread saving([&] { save.run([&] { store().saveTranscript(transcriptOf("s", saved)); }); });
        const bool saveHeld = save.waitUntilHeld();
        // The migration goes on while the save waits (it may have to wait for the save).
        migration.release();
        (void)migration.waitUntilFinished(std::chrono::milliseconds(500));
        save.release();
        saving.join();
        migrating.join();
        ASSERT_TRUE(saveHeld) << "the save never reached its window";

        EXPECT_EQ(migration.failure(), "");
        EXPECT_EQ(save.failure(), "");
        EXPECT_EQ(loadedMessages(), saved);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    // A link in the source folder's place is refused, as every writer refuses one, and
    // what lies behind it stays as it was.
    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::rename(sourceFolder(), elsewhere);
    fs::create_directory_symlink(elsewhere, sourceFolder());
    const std::string plain =
        platform::stringFromData(store().encoder().encode(transcriptOf("p", numberedMessages(2))));
    writeText(elsewhere / "p.json", plain);
    EXPECT_THROW(store().migratePlainTranscriptToShards("mac", "p"), platform::FileError);
    EXPECT_TRUE(fs::is_symlink(sourceFolder()));
    EXPECT_EQ(readText(elsewhere / "p.json"), plain);
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "p")));
}

// A save that waited while the whole source was removed holds a folder that is gone: it
// makes the source folder anew and its transcript loads.
TEST_F(SessionStoreTranscriptLookTest, ASaveThatWaitedForTheRemovalOfItsSourceMakesItAnew) {
    store().saveTranscript(transcriptOf("s", numberedMessages(3)));
    HeldWriter removal(platform::FileSystem::WriteStep::removeItem,
                       [this](const fs::path& path) { return path == sourceFolder(); });
    std::thread removing([&] { removal.run([&] { store().removeTranscripts("mac"); }); });
    if (!removal.waitUntilHeld()) {
        removing.join(); // a thread still joinable at the end of the test would end the program
        FAIL() << "the removal never reached the source folder";
    }
    std::string saveFailure;
    std::thread saving([&] {
        try {
            store().saveTranscript(transcriptOf("s", numberedMessages(2, 21)));
        } catch (const std::exception& error) {
            saveFailure = error.what();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the save waits for the removal
    removal.release();
    removing.join();
    saving.join();
    EXPECT_EQ(removal.failure(), "");
    EXPECT_EQ(saveFailure, "");
    EXPECT_EQ(loadedMessages(), numberedMessages(2, 21));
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
