// The trend-data archive: its JSON form, the empty value and the file document.

#include <thread>

#include <gtest/gtest.h>

#include "core/QuotaSnapshot.h"
#include "platform/FileError.h"
#include "platform/Date.h"
#include "sessions/QuotaTrendDataArchive.h"
#include "sessions/SessionTestSupport.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace trend_data_archive_tests {

// Calls value() unchecked, so a mistyped time stops the test at once instead of yielding some
// default date.
platform::Date at(const char* iso) { return platform::ISO8601::parse(iso).value(); }

QuotaSnapshot sampleSnapshot(const char* iso) {
    const ProviderQuota provider("claude", "Claude", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                                 QuotaProviderStrategy::multiWindow, std::nullopt, std::nullopt);
    return QuotaSnapshot(1, at(iso), QuotaSnapshotSource{"mac-1", "Studio", "studio.local", "macOS 15"}, {provider});
}

// One record builder for both registry entries, differing only in whether a pairing token is set.
QuotaSourceSnapshotRecord sampleRecord(std::optional<std::string> pairingToken) {
    return QuotaSourceSnapshotRecord("rec-1", std::string("phone"), "Phone", std::nullopt, std::string("iOS"),
                                     std::move(pairingToken), QuotaSourceSyncChannel::pairing,
                                     sampleSnapshot("2026-03-04T10:00:00Z"), at("2026-03-04T10:00:05Z"));
}

QuotaTrendDataArchive sampleArchive() {
    QuotaSourceSnapshotRegistry registry;
    // The first entry carries a token and the second none, so the round trip covers both a dropped
    // token and an absent one.
    registry.entries.push_back(sampleRecord(std::string("secret-token-123")));
    registry.entries.push_back(sampleRecord(std::nullopt));
    return QuotaTrendDataArchive(
        7, at("2026-03-05T12:00:00Z"), std::string("Studio"), sampleSnapshot("2026-03-05T11:59:00Z"),
        QuotaHistoryTimeline(1, {sampleSnapshot("2026-03-05T10:00:00Z"), sampleSnapshot("2026-03-05T11:00:00Z")}),
        registry,
        QuotaSessionCatalog(1, {testsupport::sessionDescriptor("s1", at("2026-03-05T09:00:00Z"))}, {},
                            at("2026-03-05T11:30:00Z")));
}

// Encodes through the document's fileWrapper, as a save would, and takes its regular-file bytes as
// text.
std::string writtenText(const QuotaTrendDataArchive& archive) {
    const auto wrapper = QuotaTrendDataArchiveDocument(archive).fileWrapper({});
    return platform::stringFromData(wrapper.regularFileContents().value());
}

// Reads through the document's read constructor; any DecodingError or FileError it throws reaches
// the caller.
QuotaTrendDataArchive readText(const std::string& text) {
    return QuotaTrendDataArchiveDocument(
               platform::FileDocumentReadConfiguration(platform::FileWrapper::regularFile(platform::dataFromString(text))))
        .archive;
}

std::vector<std::string> topLevelKeysInFileOrder(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t position = 0;
    // Top-level keys stand at two spaces of indentation in the pretty form.
    while ((position = text.find("\n  \"", position)) != std::string::npos) {
        // Skips the four characters of newline, two spaces and quote; deeper keys have more spaces
        // before their quote and so never match.
        const std::size_t start = position + 4;
        const std::size_t end = text.find('"', start);
        keys.push_back(text.substr(start, end - start));
        // Resumes after the key's closing quote, so the value is searched as ordinary text.
        position = end;
    }
    return keys;
}

TEST(TrendDataArchive, EmptyWritesExactlyTheRequiredKeys) {
    const std::string text = writtenText(QuotaTrendDataArchive::empty());
    // Keys come out in name order, and the empty archive's two optional keys, sourceName and
    // currentSnapshot, are left out.
    EXPECT_EQ(topLevelKeysInFileOrder(text),
              (std::vector<std::string>{"exportedAt", "historyTimeline", "sessionCatalog", "sourceRegistry", "version"}));
    // version is the last key, with spaces around the colon, and the text ends at the brace with
    // no trailing newline.
    EXPECT_NE(text.find("\n  \"version\" : 1\n}"), std::string::npos);
    // The empty catalog's update time is written as the platform's distant-past date, which reads
    // back as Date::distantPast().
    EXPECT_NE(text.find("\"updatedAt\" : \"0000-12-30T00:00:00Z\""), std::string::npos);
    EXPECT_NE(text.back(), '\n');

    const auto reread = readText(text);
    EXPECT_EQ(reread.sessionCatalog.updatedAt, platform::Date::distantPast());
    EXPECT_EQ(reread.sourceName, std::nullopt);
    EXPECT_EQ(reread.currentSnapshot, std::nullopt);
    // Writing what was read gives the same bytes, so the form is stable across a round trip.
    EXPECT_EQ(writtenText(reread), text);
}

TEST(TrendDataArchive, EmptyIsBuiltOnceEvenWhenFirstAskedFromManyThreads) {
    std::vector<const QuotaTrendDataArchive*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        // index is captured by value and the vector is sized up front, so each thread writes its
        // own fixed slot.
        threads.emplace_back([&seen, index] { seen[index] = &QuotaTrendDataArchive::empty(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto* archive : seen) EXPECT_EQ(archive, seen.front());
    EXPECT_EQ(QuotaTrendDataArchive::empty().version, 1);
    EXPECT_TRUE(QuotaTrendDataArchive::empty().historyTimeline.snapshots.empty());
    EXPECT_TRUE(QuotaTrendDataArchive::empty().sourceRegistry.entries.empty());
}

TEST(TrendDataArchive, RoundTripKeepsEveryFieldButNeverWritesAPairingToken) {
    const QuotaTrendDataArchive archive = sampleArchive();
    const std::string text = writtenText(archive);
    // Neither the token's value nor its key may appear in the written text.
    EXPECT_EQ(text.find("secret-token-123"), std::string::npos);
    EXPECT_EQ(text.find("pairingToken"), std::string::npos);
    // The document's own value keeps the token: only the file goes without it.
    EXPECT_EQ(archive.sourceRegistry.entries.front().pairingToken, "secret-token-123");

    const auto reread = readText(text);
    EXPECT_EQ(reread.version, 7);
    EXPECT_EQ(reread.exportedAt, at("2026-03-05T12:00:00Z"));
    EXPECT_EQ(reread.sourceName, "Studio");
    ASSERT_TRUE(reread.currentSnapshot);
    EXPECT_EQ(reread.currentSnapshot->generatedAt, at("2026-03-05T11:59:00Z"));
    EXPECT_EQ(reread.historyTimeline.snapshots.size(), 2u);
    ASSERT_EQ(reread.sourceRegistry.entries.size(), 2u);
    // The reread entry has no token, since the file never held one.
    EXPECT_EQ(reread.sourceRegistry.entries.front().pairingToken, std::nullopt);
    EXPECT_EQ(reread.sessionCatalog.descriptors.size(), 1u);
    EXPECT_EQ(writtenText(reread), text);
}

TEST(TrendDataArchive, OptionalKeysAreLeftOutAndReadAsAbsent) {
    QuotaTrendDataArchive archive = QuotaTrendDataArchive::empty();
    archive.sourceName = "Mac";
    const std::string text = writtenText(archive);
    EXPECT_NE(text.find("\"sourceName\" : \"Mac\""), std::string::npos);
    EXPECT_EQ(text.find("currentSnapshot"), std::string::npos);
    EXPECT_EQ(readText(text).sourceName, "Mac");
}

// Turns the empty archive's text into a JSON value, applies one edit and dumps it unindented, so
// reading is shown not to depend on the pretty form.
std::string editedEmpty(const std::function<void(platform::JSONValue&)>& edit) {
    platform::JSONValue json = platform::JSONDecoder::parse(writtenText(QuotaTrendDataArchive::empty()));
    edit(json);
    return json.dump();
}

// Only a DecodingError counts as a failed read; any other exception escapes and fails the test.
bool reads(const std::string& text) {
    try {
        readText(text);
        return true;
    } catch (const platform::DecodingError&) {
        return false;
    }
}

TEST(TrendDataArchive, ReadingIsStrictForRequiredKeysOnly) {
    for (const char* key : {"version", "exportedAt", "historyTimeline", "sourceRegistry", "sessionCatalog"}) {
        // Each required key is rejected both when missing and when null.
        EXPECT_FALSE(reads(editedEmpty([&](platform::JSONValue& json) { json.erase(key); }))) << key;
        EXPECT_FALSE(reads(editedEmpty([&](platform::JSONValue& json) { json[key] = nullptr; }))) << key;
    }
    // Null optional keys, unknown keys and a key differing only in case are accepted: names match
    // exactly and extra keys are ignored.
    EXPECT_TRUE(reads(editedEmpty([](platform::JSONValue& json) {
        json["sourceName"] = nullptr;
        json["currentSnapshot"] = nullptr;
        json["unknownKey"] = {1, 2};
        json["Version"] = "ignored";
    })));
    // A number where the time text belongs is rejected, as are a fractional version and a numeric
    // source name.
    EXPECT_FALSE(reads(editedEmpty([](platform::JSONValue& json) { json["exportedAt"] = 794000000; })));
    EXPECT_FALSE(reads(editedEmpty([](platform::JSONValue& json) { json["version"] = 1.5; })));
    EXPECT_FALSE(reads(editedEmpty([](platform::JSONValue& json) { json["sourceName"] = 3; })));
    // A negative version still reads: only its type is checked.
    EXPECT_TRUE(reads(editedEmpty([](platform::JSONValue& json) { json["version"] = -40; })));
    EXPECT_FALSE(reads("not json"));
    EXPECT_FALSE(reads(""));
}

TEST(TrendDataArchive, DocumentWithoutRegularContentsIsCorrupt) {
    testsupport::TemporaryHome home;
    // The temporary home is a folder, so the wrapper read from it has no regular contents to
    // decode.
    try {
        QuotaTrendDataArchiveDocument document{
            platform::FileDocumentReadConfiguration(platform::FileWrapper::read(home.path()))};
        FAIL() << "a folder was read as an archive";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.code(), platform::FileErrorCode::fileReadCorruptFile);
        EXPECT_EQ(error.path(), std::nullopt);
    }
    EXPECT_EQ(QuotaTrendDataArchiveDocument::readableContentTypes(), std::vector<std::string>{"public.json"});
    EXPECT_EQ(QuotaTrendDataArchiveDocument::writableContentTypes(), std::vector<std::string>{"public.json"});
}

TEST(TrendDataArchive, EncodingFailureReachesTheCaller) {
    QuotaTrendDataArchive archive = QuotaTrendDataArchive::empty();
    archive.exportedAt = platform::Date(1e12);
    // The encoder's error for this date is expected to come out of fileWrapper to its caller.
    EXPECT_THROW(QuotaTrendDataArchiveDocument(archive).fileWrapper({}), platform::EncodingError);
}

}  // namespace trend_data_archive_tests
} // namespace brinkvault
