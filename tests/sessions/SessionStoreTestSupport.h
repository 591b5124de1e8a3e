/*
 * Gives each test a fresh temporary home with a container folder, a manual clock pinned at a fixed
 * instant and a fixed en_US locale in UTC, plus helpers that read shards, manifests and leftover
 * entries straight from disk. Each call to store() builds a new QuotaSessionStore with a default
 * configuration over the same container, so tests see what a store reads back from disk and not
 * what one store holds in memory. The path helpers follow the layout
 * container/quota-session-transcripts/<source>/<session>, with shards/shard-NNNNN.json and
 * manifest.json below it. SessionStoreKeyValueTest adds an in-memory account key-value store and
 * an observation writer, installed in its constructor and removed in its destructor. Free builders
 * make numbered messages a minute apart and wrap them in a bundle.
 */
#pragma once
// A session store over a fresh device home with its container override, a pinned clock
// and zone, and builders for transcripts of any size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Data.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/KeyValueStore.h"
#include "platform/Locale.h"
#include "sessions/QuotaSessionStore.h"

namespace brinkvault::testsupport {

class SessionStoreTest : public ::testing::Test {
protected:
    // The container must exist before any test runs, because tree() walks it with a recursive
    // iterator, which throws on a missing folder, and every store is built over it.
    SessionStoreTest() { std::filesystem::create_directories(container()); }

    std::filesystem::path container() const { return home_.path() / "container"; }
    std::filesystem::path transcripts() const { return container() / "quota-session-transcripts"; }
    QuotaSessionStore store() const { return QuotaSessionStore(QuotaSyncConfiguration{}, container()); }
    std::filesystem::path sourceFolder(const std::string& sourceID = "mac") const { return transcripts() / sourceID; }
    // The name is zero-padded to five digits and always sits under the default "mac" source, so
    // session "s" with shard 3 gives .../mac/s/shards/shard-00003.json.
    std::filesystem::path shardFile(const std::string& session, int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "shard-%05d.json", number);
        return sourceFolder() / session / "shards" / name;
    }
    // Decoding uses the store's own decoder, so the check sees the same format the store wrote. A
    // missing shard reads as empty text before it reaches the decoder.
    std::vector<QuotaSessionMessage> shardMessages(const std::string& session, int number) const {
        return store().decoder().decode<std::vector<QuotaSessionMessage>>(
            platform::dataFromString(readText(shardFile(session, number))));
    }
    QuotaSessionTranscriptShardManifest manifestOf(const std::string& session) const {
        return store().decoder().decode<QuotaSessionTranscriptShardManifest>(
            platform::dataFromString(readText(sourceFolder() / session / "manifest.json")));
    }

    // The messages a fresh store loads for the session of "mac"; none when it loads nothing.
    std::optional<std::vector<QuotaSessionMessage>> loadedMessages(const std::string& session = "s") const {
        // A missing transcript gives nullopt, which tests can tell apart from a transcript that
        // has zero messages.
        const auto transcript = store().loadTranscript("mac", session);
        if (!transcript) return std::nullopt;
        return transcript->messages;
    }
    // The hidden entries of the source folder: stages, set-aside folders and temporary
    // files that writes left behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // A missing source folder means nothing was written yet, so the method returns an empty
        // list instead of letting directory_iterator throw.
        if (!std::filesystem::exists(sourceFolder())) return names;
        for (const auto& entry : std::filesystem::directory_iterator(sourceFolder())) {
            const std::string name = entry.path().filename().string();
            // Only names that start with a dot count here, because the visible session folders are
            // the store's real contents and not leftovers.
            if (name.front() == '.') names.push_back(name);
        }
        return names;
    }

    // Binary mode keeps the bytes exactly as stored. A file that cannot be opened yields an empty
    // string and not an error.
    static std::string readText(const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    static void writeText(const std::filesystem::path& path, std::string_view text) {
        // Parent folders are created first, so a test can plant a file at any depth with one call.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Every item below the container, relative and sorted, folders ending in "/".
    std::vector<std::string> tree() const {
        std::vector<std::string> items;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(container())) {
            std::string relative = std::filesystem::relative(entry.path(), container()).string();
            // is_directory follows links, so a symlink to a folder is excluded here and listed
            // without the slash, which keeps planted links recognisable. With default options the
            // iterator does not descend into such links.
            if (entry.is_directory() && !entry.is_symlink()) relative += "/";
            items.push_back(relative);
        }
        // Sorting makes the expected lists independent of the order in which the file system
        // returns entries.
        std::sort(items.begin(), items.end());
        return items;
    }

    TemporaryHome home_;
    // This is the same instant that numberedMessages and transcriptOf count from, so "m1" lies one
    // minute after the pinned now.
    platform::ScopedManualClock clock_{platform::Date::fromTimeIntervalSince1970(1767225600)}; // 2026-01-01
    // A fixed locale and the UTC zone keep any date formatting the same on every machine.
    platform::ScopedLocaleOverride zone_{platform::LocaleOverride{"en_US", "UTC", {{"en-US"}}}};
};

// `count` messages a minute apart from 2026-01-01 00:00 UTC, "m1", "m2", …
inline std::vector<QuotaSessionMessage> numberedMessages(int count, int firstNumber = 1, std::string text = "hello") {
    // The message number drives both the id and the time. For example, numberedMessages(3, 5)
    // gives m5 (user, since 5 is odd), m6 (assistant) and m7 (user), at the base plus 300, 360 and
    // 420 seconds, all with the same text.
    std::vector<QuotaSessionMessage> messages;
    messages.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const int number = firstNumber + index;
        messages.push_back(message("m" + std::to_string(number),
                                   number % 2 ? QuotaSessionRole::user : QuotaSessionRole::assistant, text,
                                   platform::Date::fromTimeIntervalSince1970(1767225600.0 + 60.0 * number)));
    }
    return messages;
}

inline QuotaSessionTranscriptBundle transcriptOf(std::string sessionID, std::vector<QuotaSessionMessage> messages,
                                                 std::string sourceID = "mac", std::string providerID = "claude") {
    // The display name, provider name and title are fixed, there is no project path, the mode is
    // fullTranscript and the export time is the base instant. Tests that compare export times
    // override that field.
    return QuotaSessionTranscriptBundle(std::move(sessionID), std::move(sourceID), "Mac", {providerID, "Claude"},
                                        "Title", std::nullopt, QuotaSessionSyncMode::fullTranscript,
                                        platform::Date::fromTimeIntervalSince1970(1767225600), std::move(messages),
                                        true);
}

// One observation as the recorder wrote it.
struct RecordedObservation {
    std::string component;
    std::string action;
    std::optional<std::int64_t> bytes;
    platform::JSONValue details;

    // A missing key reads as "<absent>", so a test can assert absence like any other value.
    // Present values must be JSON strings, which is why counts are compared as text, such as "2".
    std::string detail(const std::string& key) const {
        return details.contains(key) ? details.at(key).get<std::string>() : std::string("<absent>");
    }
};

// A store whose account key-value store is in memory and whose observations are written
// to this test's own log, read back by observations().
class SessionStoreKeyValueTest : public SessionStoreTest {
protected:
    // The writer and the memory store are installed before the test body builds any store. Every
    // push, load and import in the test then records to writer_, and by default uses memory_.
    SessionStoreKeyValueTest() {
        SyncObservationTesting::resetWriteProbe();
        SyncObservationTesting::setWriter(writer_.get());
        platform::AccountKeyValueStore::setDefaultStore(memory_);
    }
    // The constructor's steps are undone in reverse order while writer_ and memory_ still exist,
    // since members are destroyed only after this body runs. No later test then sees this
    // fixture's writer or store.
    ~SessionStoreKeyValueTest() override {
        platform::AccountKeyValueStore::setDefaultStore(nullptr);
        SyncObservationTesting::setWriter(nullptr);
        SyncObservationTesting::resetWriteProbe();
    }

    std::vector<RecordedObservation> observations() {
        std::vector<RecordedObservation> result;
        // The whole log is read on every call, so results accumulate: a second call also returns
        // the lines the first call saw.
        for (const auto& [text, line] : testsupport::readObservationLog(*writer_)) {
            RecordedObservation observation{line.at("component").get<std::string>(), line.at("action").get<std::string>(),
                                            std::nullopt, line.at("details")};
            // Some lines omit bytes, and those lines leave the field as nullopt.
            if (line.contains("bytes")) observation.bytes = line.at("bytes").get<std::int64_t>();
            result.push_back(std::move(observation));
        }
        return result;
    }

    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer_ = std::make_unique<QuotaSyncObservationJSONLWriter>();
    std::shared_ptr<platform::InMemoryKeyValueStore> memory_ = std::make_shared<platform::InMemoryKeyValueStore>();
};

} // namespace brinkvault::testsupport
