// A transcript import decides "keep the newer copy" on what it read: a local copy that
// cannot be read is never taken for none and written over, whichever way the older copy
// arrives (the key-value envelope or the same-account pull).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "platform/FileError.h"
#include "platform/FileManager.h"
#include "platform/FileQuarantine.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace session_store_transcript_import_read_failure_tests {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr const char* epoch = "v2-1767225600000-import-read-failure";

platform::Date at(int minuteNumber) { return platform::Date::fromTimeIntervalSince1970(1767225600.0 + 60.0 * minuteNumber); }

QuotaSessionTranscriptBundle bundle(std::string id, int exportedMinute, int messages) {
    auto result = transcriptOf(std::move(id), numberedMessages(messages));
    result.exportedAt = at(exportedMinute);
    return result;
}

class SessionStoreTranscriptImportReadFailureTest : public SessionStoreKeyValueTest {
protected:
    // Every file of one session (its plain file or its folder) with its bytes, by path
    // below the source folder.
    std::map<std::string, std::string> sessionFiles(const std::string& session) const {
        std::map<std::string, std::string> files;
        if (!fs::exists(sourceFolder())) return files;
        for (const auto& entry : fs::recursive_directory_iterator(sourceFolder())) {
            const std::string relative = fs::relative(entry.path(), sourceFolder()).string();
            const std::string first = fs::path(relative).begin()->string();
            if (first != session && first != session + ".json") continue;
            files[relative] = entry.is_regular_file() ? readText(entry.path()) : "<" + relative + ">";
        }
        return files;
    }

    // The stored transcript's message count; -1 when none loads.
    int messageCount(const std::string& session) const {
        const auto transcript = store().loadTranscript("mac", session);
        return transcript ? static_cast<int>(transcript->messages.size()) : -1;
    }

    // Imports the bundles the way `viaPull` names; answers whether a failure was reported
    // (the envelope import throws; the pull counts failed records).
    bool import(const std::vector<QuotaSessionTranscriptBundle>& bundles, bool viaPull) {
        const auto sessions = std::make_shared<const QuotaSessionStore>(store());
        if (!viaPull) {
            try {
                sessions->importTranscriptEnvelope(QuotaSessionTranscriptEnvelope(1, at(0), bundles));
                return false;
            } catch (const Error&) {
                return true;
            }
        }
        std::vector<platform::cloudkit::Record> records;
        for (const auto& each : bundles) {
            records.push_back(QuotaSameAccountSyncV2RecordCodec::makeTranscriptBundleRecord(each, epoch, false));
        }
        const QuotaSameAccountSyncV2PullService service(
            QuotaSyncConfiguration{},
            QuotaSameAccountSyncV2MirrorStore(QuotaSyncConfiguration{}, platform::FileManager::defaultManager(),
                                              home_.path() / "mirror"),
            nullptr, nullptr, nullptr, nullptr, sessions, nullptr);
        const auto report =
            service.importChanges({records, {}, std::nullopt}, epoch, false, false, true, true, at(60), "test");
        lastPullImported_ = report.importedTranscriptBundleCount;
        return report.failedRecordCount > 0;
    }

    std::int64_t lastPullImported_ = 0;
};

TEST_F(SessionStoreTranscriptImportReadFailureTest, AnUnreadableLocalCopyIsNeitherReplacedNorDeleted) {
    struct Target {
        const char* label;
        bool sharded;
        std::function<fs::path()> file;
    };
    const Target targets[] = {
        {"plain transcript", false, [&] { return sourceFolder() / "s.json"; }},
        {"sharded transcript's manifest", true, [&] { return sourceFolder() / "s" / "manifest.json"; }},
        {"a shard", true, [&] { return shardFile("s", 2); }},
    };
    const auto newer = bundle("s", 9, 8);
    const auto older = bundle("s", 5, 2);
    const auto other = bundle("other", 5, 2);
    for (const Target& target : targets) {
        for (const bool viaPull : {false, true}) {
            const std::string label = std::string(target.label) + (viaPull ? ", same-account pull" : ", envelope");
            fs::remove_all(transcripts());
            if (target.sharded) {
                store().saveTranscriptSharded(newer, std::nullopt, 3);
            } else {
                store().saveTranscript(newer);
            }
            const auto before = sessionFiles("s");
            ASSERT_FALSE(before.empty()) << label;

            // The file cannot be read once: a FIFO stands at its path. The file waits
            // outside the container, where no store reaches it.
            const fs::path file = target.file();
            const fs::path held = home_.path() / "held";
            fs::rename(file, held);
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << label;
            const auto observed = observations().size();

            EXPECT_TRUE(import({older, other}, viaPull)) << label;
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file))) << label << ": written over";
            const auto recorded = observations();
            EXPECT_EQ(recorded.size() > observed ? recorded[observed].action : "<none>",
                      viaPull ? "pull_decode_failed" : "import_bundle_failed")
                << label;
            // The import goes on with the other transcript.
            EXPECT_EQ(messageCount("other"), 2) << label;

            fs::remove(file);
            fs::create_directories(file.parent_path()); // gone when the folder was deleted
            fs::rename(held, file);
            EXPECT_EQ(sessionFiles("s"), before) << label;
            EXPECT_EQ(messageCount("s"), 8) << label;

            // Readable again, a later import writes the other transcript anew, keeps the
            // newer copy and reports nothing.
            EXPECT_FALSE(import({older, bundle("other", 7, 3)}, viaPull)) << label;
            if (viaPull) {
                EXPECT_EQ(lastPullImported_, 1) << label; // "other", never "s"
            }
            EXPECT_EQ(messageCount("other"), 3) << label;
            EXPECT_EQ(sessionFiles("s"), before) << label;
        }
    }
}

TEST_F(SessionStoreTranscriptImportReadFailureTest, AStoredFormThatDoesNotDecodeIsSetAsideBeforeTheSave) {
    struct Case {
        const char* label;
        std::function<void()> damage;
        fs::path setAside; // the entry the import keeps beside the new transcript
    };
    const Case cases[] = {
        {"plain transcript", [&] { writeText(sourceFolder() / "s.json", "{\"not\": \"a transcript\""); },
         sourceFolder() / "s.json"},
        {"manifest", [&] { writeText(sourceFolder() / "s" / "manifest.json", "[1, 2"); }, sourceFolder() / "s"},
        {"missing shard", [&] { fs::remove(shardFile("s", 2)); }, sourceFolder() / "s"},
    };
    const auto incoming = bundle("s", 5, 2);
    for (const Case& testCase : cases) {
        fs::remove_all(transcripts());
        if (testCase.setAside.filename() == "s") {
            store().saveTranscriptSharded(bundle("s", 9, 8), std::nullopt, 3);
        } else {
            store().ensureTranscriptSourceDirectory("mac");
        }
        testCase.damage();
        const auto damaged = sessionFiles("s");
        const auto observed = observations().size();

        store().importTranscriptEnvelope(QuotaSessionTranscriptEnvelope(1, at(0), {incoming}));
        EXPECT_EQ(store().loadTranscript("mac", "s"), incoming) << testCase.label;
        const auto copies = platform::FileQuarantine::copiesOf(testCase.setAside);
        EXPECT_EQ(copies.size(), 1u) << testCase.label;
        // The copy holds every byte that was there.
        std::map<std::string, std::string> kept;
        for (const auto& [path, bytes] : damaged) {
            if (copies.empty()) break;
            const fs::path relative(path);
            fs::path inCopy = copies[0];
            for (auto part = std::next(relative.begin()); part != relative.end(); ++part) inCopy /= *part;
            kept[path] = fs::is_regular_file(inCopy) ? readText(inCopy) : "<" + path + ">";
        }
        EXPECT_EQ(kept, damaged) << testCase.label;
        const auto recorded = observations();
        EXPECT_EQ(recorded.size(), observed + 1) << testCase.label;
        if (recorded.size() > observed) {
            EXPECT_EQ(recorded[observed].action, "store_quarantined") << testCase.label;
            EXPECT_EQ(recorded[observed].detail("store"), "session_transcript") << testCase.label;
        }
    }
}

TEST_F(SessionStoreTranscriptImportReadFailureTest, AnAppendDoesNotConvertOrRewriteWhatItCouldNotRead) {
    const QuotaSessionTranscriptSummary summary = QuotaSessionStore::summarizeTranscript(bundle("s", 9, 9));
    const auto append = [&] {
        store().appendTranscriptDelta("mac", "Mac", {"claude", "Claude"}, "s", "Title", std::nullopt,
                                      QuotaSessionSyncMode::fullTranscript, numberedMessages(1, 9), summary);
    };
    struct Case {
        const char* label;
        std::function<void()> store;
        fs::path unreadable;
    };
    const Case cases[] = {
        // The conversion of the plain file would delete this folder.
        {"manifest beside an older plain file",
         [&] {
             store().saveTranscriptSharded(bundle("s", 9, 8), std::nullopt, 3);
             writeText(sourceFolder() / "s.json", platform::stringFromData(store().encoder().encode(bundle("s", 1, 2))));
         },
         sourceFolder() / "s" / "manifest.json"},
        // The delta would hide the plain transcript behind a manifest that knows nothing of it.
        {"plain file", [&] { store().saveTranscript(bundle("s", 9, 8)); }, sourceFolder() / "s.json"},
    };
    for (const Case& testCase : cases) {
        fs::remove_all(transcripts());
        testCase.store();
        const auto before = sessionFiles("s");
        const fs::path held = home_.path() / "held";
        fs::rename(testCase.unreadable, held);
        ASSERT_EQ(::mkfifo(testCase.unreadable.c_str(), 0600), 0) << testCase.label;

        EXPECT_THROW(append(), platform::FileError) << testCase.label;
        fs::remove(testCase.unreadable);
        fs::create_directories(testCase.unreadable.parent_path());
        fs::rename(held, testCase.unreadable);
        EXPECT_EQ(sessionFiles("s"), before) << testCase.label;

        // Readable again, the append goes after what was stored.
        append();
        EXPECT_EQ(messageCount("s"), 9) << testCase.label;
    }
}

}  // namespace session_store_transcript_import_read_failure_tests
} // namespace brinkvault
