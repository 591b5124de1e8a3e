// A write that replaces a whole transcript (an append converting a plain transcript, a
// large save, a smaller save over a sharded one) fails or is killed at each of its file
// steps in turn: a fresh load always finds the old messages or the new ones, never
// nothing, and the next write finishes the job and leaves nothing behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "platform/FileSystem.h"
#include "support/FreshProcess.h"
#include "support/WriteStepFault.h"

namespace brinkvault {
namespace session_store_transcript_write_fault_tests {

namespace fs = std::filesystem;
using namespace testsupport;

// Messages whose bundle encodes to more than the sharding threshold.
std::vector<QuotaSessionMessage> largeMessages(int count, int firstNumber) {
    const std::size_t textBytes =
        static_cast<std::size_t>(QuotaSessionStore::transcriptShardThresholdBytes) / static_cast<std::size_t>(count);
    return numberedMessages(count, firstNumber, std::string(textBytes, 'x'));
}

void appendDelta(const QuotaSessionStore& store, const std::vector<QuotaSessionMessage>& delta,
                 const std::string& session = "s") {
    store.appendTranscriptDelta("mac", "Mac", {"claude", "Claude"}, session, "Title", std::nullopt,
                                QuotaSessionSyncMode::fullTranscript, delta, {});
}

// One whole-transcript write over a stored transcript.
struct Replacement {
    const char* label;
    // Stores the old transcript.
    std::function<void(const QuotaSessionStore&)> storeOld;
    // The write, which leaves the new transcript.
    std::function<void(const QuotaSessionStore&)> write;
    std::vector<QuotaSessionMessage> oldMessages;
    std::vector<QuotaSessionMessage> newMessages;
    bool appends = false; // written twice, it would add its delta twice
    bool large = false;   // half a megabyte to encode at every run: checked by a load only
};

const std::vector<Replacement>& replacements() {
    static const std::vector<Replacement> all = [] {
        const auto plainOld = numberedMessages(3);
        const auto shardedOld = numberedMessages(5);
        const auto shardedNew = numberedMessages(3, 21);
        auto plusDelta = plainOld;
        plusDelta.push_back(numberedMessages(1, 4)[0]);
        const auto storePlain = [=](const QuotaSessionStore& store) {
            store.saveTranscript(transcriptOf("s", plainOld));
        };
        const auto storeSharded = [=](const QuotaSessionStore& store) {
            store.saveTranscriptSharded(transcriptOf("s", shardedOld), {}, 2);
        };
        return std::vector<Replacement>{
            {"append converting a plain transcript", storePlain,
             [](const QuotaSessionStore& store) { appendDelta(store, numberedMessages(1, 4)); }, plainOld, plusDelta,
             true},
            {"sharded save over a sharded transcript", storeSharded,
             [=](const QuotaSessionStore& store) { store.saveTranscriptSharded(transcriptOf("s", shardedNew), {}, 2); },
             shardedOld, shardedNew},
            {"plain save over a sharded transcript", storeSharded,
             [=](const QuotaSessionStore& store) { store.saveTranscript(transcriptOf("s", plainOld)); }, shardedOld,
             plainOld},
            {"large save over a sharded transcript", storeSharded,
             [](const QuotaSessionStore& store) { store.saveTranscript(transcriptOf("s", largeMessages(2, 11))); },
             shardedOld, largeMessages(2, 11), false, true},
        };
    }();
    return all;
}

class SessionStoreTranscriptWriteFaultTest : public SessionStoreTest {
protected:
    // Fails each step of the write in turn (every later step too when `persistent`) and
    // checks what a load finds, then that a retry completes it.
    void sweep(const Replacement& replacement, bool persistent, std::optional<int> exchangeError = std::nullopt) {
        const std::string label = std::string(replacement.label) + (persistent ? ", killed" : ", one failure") +
                                  (exchangeError ? ", no swap" : "");
        const std::int64_t steps = sweepWriteSteps(
            persistent,
            [&] {
                fs::remove_all(transcripts());
                replacement.storeOld(store());
            },
            [&] { replacement.write(store()); },
            [&](std::int64_t step, bool threw) {
                const std::string at = label + ", step " + std::to_string(step);
                const auto loaded = loadedMessages();
                ASSERT_TRUE(loaded) << at << ": nothing loads";
                if (!threw) {
                    EXPECT_EQ(*loaded, replacement.newMessages) << at;
                } else {
                    EXPECT_TRUE(*loaded == replacement.oldMessages || *loaded == replacement.newMessages)
                        << at << ": " << loaded->size() << " messages";
                }
                if (replacement.large) return;
                // The next write starts from what the load found and sweeps what this one
                // left behind (an append is written again only when it did not land).
                if (*loaded == replacement.oldMessages || !replacement.appends) {
                    replacement.write(store());
                    EXPECT_EQ(loadedMessages(), replacement.newMessages) << at << ", written again";
                }
                EXPECT_EQ(leftovers(), std::vector<std::string>{}) << at;
            },
            exchangeError);
        EXPECT_GT(steps, 3) << label;
    }
};

TEST_F(SessionStoreTranscriptWriteFaultTest, EachStepFailingOnceLeavesTheOldOrTheNewTranscript) {
    for (const Replacement& replacement : replacements()) sweep(replacement, false);
}

// A persistent fault from step N on leaves the disk as a kill at step N would. A large
// save takes the steps of the sharded save.
TEST_F(SessionStoreTranscriptWriteFaultTest, AWriteKilledAtAnyStepLeavesTheOldOrTheNewTranscript) {
    for (const Replacement& replacement : replacements()) {
        if (!replacement.large) sweep(replacement, true);
    }
}

// Where two folders cannot be swapped in one step, the old one is set aside first.
TEST_F(SessionStoreTranscriptWriteFaultTest, WithoutASwapAFailedStepPutsTheOldFolderBack) {
    sweep(replacements()[1], false, EINVAL);
}

// Killed between setting the old folder aside and putting the new one in, a write
// leaves no session folder; the next write of the transcript, an append included, puts
// the old one back before it reads or writes anything.
TEST_F(SessionStoreTranscriptWriteFaultTest, TheNextWritePutsBackAFolderSetAsideByAKilledWrite) {
    const auto old = numberedMessages(5);
    const auto delta = numberedMessages(1, 6);
    struct NextWrite {
        const char* label;
        std::function<void()> write;
        std::vector<QuotaSessionMessage> expected;
    };
    const NextWrite nextWrites[] = {
        {"append", [&] { appendDelta(store(), delta); }, numberedMessages(6)},
        {"import of an older copy",
         [&] {
             auto older = transcriptOf("s", numberedMessages(1));
             older.exportedAt = platform::Date::fromTimeIntervalSince1970(0);
             store().importTranscriptEnvelope(QuotaSessionTranscriptEnvelope(1, older.exportedAt, {older}));
         },
         old},
    };
    for (const NextWrite& next : nextWrites) {
        fs::remove_all(transcripts());
        store().saveTranscriptSharded(transcriptOf("s", old), {}, 2);
        // Every step after the move that sets the old folder aside fails, as in a kill.
        bool setAside = false;
        using Step = platform::FileSystem::WriteStep;
        platform::FileSystem::setWriteStepHookForTesting([&](Step step, const fs::path& path) {
            if (step == Step::exchangeItems) return EINVAL;
            if (setAside) return EIO;
            setAside = step == Step::moveItem && path == sourceFolder() / "s";
            return 0;
        });
        EXPECT_THROW(store().saveTranscriptSharded(transcriptOf("s", numberedMessages(2, 11)), {}, 2),
                     platform::FileError)
            << next.label;
        platform::FileSystem::setWriteStepHookForTesting(nullptr);
        ASSERT_TRUE(setAside) << next.label;
        EXPECT_FALSE(fs::exists(sourceFolder() / "s")) << next.label;
        EXPECT_TRUE(fs::is_directory(sourceFolder() / ".s:set-aside")) << next.label;

        next.write();
        EXPECT_EQ(loadedMessages(), next.expected) << next.label;
        EXPECT_FALSE(fs::exists(sourceFolder() / ".s:set-aside")) << next.label;
    }
}

// A stage that a killed write left holds a whole manifest and its shards: loads and the
// per-source count never take it for a session, and removing the transcript takes it too,
// and only it, even beside a session whose long name begins the same.
TEST_F(SessionStoreTranscriptWriteFaultTest, LeftoverStagesAreNeverLoadedAndGoWithTheirTranscript) {
    const std::string longName(250, 'l');
    const std::string otherLongName = std::string(249, 'l') + "m";
    for (const std::string& session : {std::string("s"), longName, otherLongName}) {
        store().saveTranscript(transcriptOf(session, numberedMessages(3)));
        // Killed just before the staged folder takes the session folder's place.
        bool stopped = false;
        platform::FileSystem::setWriteStepHookForTesting([&](platform::FileSystem::WriteStep step, const fs::path&) {
            stopped = stopped || step == platform::FileSystem::WriteStep::moveItem;
            return stopped ? EIO : 0;
        });
        EXPECT_THROW(appendDelta(store(), numberedMessages(1, 4), session), platform::FileError);
        platform::FileSystem::setWriteStepHookForTesting(nullptr);
    }
    const auto stages = leftovers();
    ASSERT_EQ(stages.size(), 3u);
    for (const std::string& stage : stages) EXPECT_TRUE(fs::exists(sourceFolder() / stage / "manifest.json"));
    for (const std::string& session : {std::string("s"), longName, otherLongName}) {
        EXPECT_EQ(loadedMessages(session), numberedMessages(3));
    }
    EXPECT_EQ(store().transcriptCountsBySourceID(), (std::map<std::string, std::int64_t>{{"mac", 3}}));

    store().removeTranscript("mac", longName);
    EXPECT_EQ(leftovers().size(), 2u);
    store().removeTranscript("mac", "s");
    store().removeTranscript("mac", otherLongName);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(loadedMessages());
}

// A real kill, which runs no clean-up at all: this test program started again runs the
// append converting a plain transcript and sends itself SIGKILL just before a chosen step
// (the arguments: the container and the step).
const FreshProcessRole killedAppend(
    "SessionStoreTranscriptWriteFaultTest.killedAppend", [](const std::vector<std::string>& arguments) {
        const std::int64_t killStep = std::stoll(arguments.at(1));
        std::int64_t steps = 0;
        platform::FileSystem::setWriteStepHookForTesting([&](platform::FileSystem::WriteStep, const fs::path&) {
            if (++steps == killStep) ::kill(::getpid(), SIGKILL);
            return 0;
        });
        appendDelta(QuotaSessionStore(QuotaSyncConfiguration{}, arguments.at(0)), numberedMessages(1, 4));
        return 0;
    });

TEST_F(SessionStoreTranscriptWriteFaultTest, AnAppendKilledMidConversionLeavesTheOldTranscript) {
    store().saveTranscript(transcriptOf("s", numberedMessages(3)));
    // Before the rename of the first shard in the stage: its temporary file stays too.
    EXPECT_EQ(runInFreshProcess(killedAppend, 60, {container().string(), "8"}),
              FreshProcessStatus::killedBy(SIGKILL));
    EXPECT_EQ(loadedMessages(), numberedMessages(3));
    EXPECT_EQ(leftovers().size(), 1u);

    appendDelta(store(), numberedMessages(1, 4));
    EXPECT_EQ(loadedMessages(), numberedMessages(4));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

} // namespace session_store_transcript_write_fault_tests
} // namespace brinkvault
