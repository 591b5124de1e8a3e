/*
 * Exercises the billing configuration document against real files in a temporary home. save
 * encodes an archive of version, export date, optional source name and preferences into a file
 * wrapper and writes it. open reads a wrapper and decodes it in the ReadConfiguration constructor.
 * The tests pin the written form: sorted, pretty-printed keys, escaped slashes, dates as plain
 * seconds and no nulls. They also check what reading tolerates, which decoder error each malformed
 * input raises, and that a failed encoding leaves the existing file as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "support/TemporaryHome.h"
#include "usage/QuotaBillingConfigurationDocument.h"

namespace billing_configuration_document_tests {

using namespace brinkvault;
using platform::Date;
using platform::DecodingError;
using platform::FileError;
using platform::FileErrorCode;
using Document = QuotaBillingConfigurationDocument;

// Each test gets its own TemporaryHome, so the file starts out absent and no state carries over
// between tests.
class BillingConfigurationDocument : public ::testing::Test {
protected:
    testsupport::TemporaryHome home;
    std::filesystem::path file = home.path() / "billing-configuration.json";

    // The fractional parts .5 and .25 are exact in binary, so the dates can be compared as numbers
    // after a round trip. The profile uses a currency other than the display one.
    static QuotaUserPreferences samplePreferences() {
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        preferences.updatedAt = Date(780000000.5);
        preferences.displayCurrencyCode = "CNY";
        preferences.exchangeRatesToUSD = {{"USD", 1.0}, {"CNY", 0.138}};
        ProviderSubscriptionProfile profile;
        profile.billingAmount = 20;
        profile.currencyCode = "EUR";
        profile.exchangeRateToUSD = 1.08;
        profile.startedAt = Date(760000000.25);
        preferences.providerProfiles["claude"] = profile;
        return preferences;
    }

    // Comparing preferences by their encoded form covers every field without listing them one by
    // one.
    static std::string preferencesBytes(const QuotaUserPreferences& preferences) {
        return platform::JSONEncoder{}.encodeToString(preferences);
    }

    // Encoding happens inside fileWrapper, so an encoding error is thrown before write touches the
    // file.
    void save(const Document& document) const { document.fileWrapper({}).write(file); }
    // Decoding errors come out of the ReadConfiguration constructor, while a missing file already
    // fails in FileWrapper::read.
    Document open() const { return Document(Document::ReadConfiguration(Document::FileWrapper::read(file))); }
    void writeFileText(const std::string& text) const {
        // Writes arbitrary text, valid JSON or not, so reading can be tested on contents that save
        // would never produce.
        platform::FileSystem::writeAtomically(file, platform::dataFromString(text));
    }
    std::string fileText() const { return platform::stringFromData(platform::FileSystem::readFile(file)); }

    // Lists the top-level keys in the order the parsed object yields them.
    static std::vector<std::string> topLevelKeys(const std::string& text) {
        std::vector<std::string> keys;
        const auto json = platform::JSONDecoder::parse(text);
        for (const auto& item : json.items()) keys.push_back(item.key());
        return keys;
    }
};

TEST_F(BillingConfigurationDocument, RoundTripKeepsEveryValueAndWritesSortedPrettyJSONWithDatesSince2001) {
    const Document original(QuotaBillingConfigurationArchive(3, Date(786000000.125), "Studio/工作室",
                                                             samplePreferences()));
    save(original);

    const std::string text = fileText();
    EXPECT_EQ(topLevelKeys(text), (std::vector<std::string>{"exportedAt", "preferences", "sourceName", "version"}));
    // rfind with position 0 can only match at the start, so this checks that the file begins with
    // exportedAt followed by the opening of preferences, in exactly this layout.
    EXPECT_EQ(text.rfind("{\n  \"exportedAt\" : 786000000.125,\n  \"preferences\" : {\n", 0), 0u) << text;
    // The slash is written escaped as \/ while the CJK characters stay unescaped, and version is
    // the last key before the closing brace.
    EXPECT_NE(text.find("\n  \"sourceName\" : \"Studio\\/工作室\",\n  \"version\" : 3\n}"), std::string::npos) << text;
    // Dates inside the preferences take the same form.
    const auto json = platform::JSONDecoder::parse(text);
    // Dates appear as plain numbers equal to the value each Date was built from.
    EXPECT_EQ(json["preferences"]["updatedAt"], 780000000.5);
    EXPECT_EQ(json["preferences"]["providerProfiles"]["claude"]["startedAt"], 760000000.25);
    // Empty optionals are left out instead of being written as null.
    EXPECT_EQ(text.find("null"), std::string::npos);

    const Document reopened = open();
    EXPECT_EQ(reopened.archive.version, 3);
    EXPECT_EQ(reopened.archive.exportedAt, Date(786000000.125));
    EXPECT_EQ(reopened.archive.sourceName, "Studio/工作室");
    EXPECT_EQ(preferencesBytes(reopened.archive.preferences), preferencesBytes(original.archive.preferences));
    EXPECT_EQ(Document::readableContentTypes(), std::vector<std::string>{"public.json"});
    EXPECT_EQ(Document::writableContentTypes(), std::vector<std::string>{"public.json"});
}

// 787654321.123456789 has no exact double. The written digits must read back as the very same
// double, which EXPECT_EQ checks with no tolerance.
TEST_F(BillingConfigurationDocument, ExportTimeWithoutShortBinaryFormRoundTripsBitExactly) {
    const double exportedAt = 787654321.123456789;
    save(Document(QuotaBillingConfigurationArchive(1, Date(exportedAt), std::nullopt, samplePreferences())));
    EXPECT_EQ(open().archive.exportedAt.timeIntervalSinceReferenceDate(), exportedAt);
}

// A missing source name omits the key entirely, and reading the file back gives an empty optional.
TEST_F(BillingConfigurationDocument, AbsentSourceNameLeavesItsKeyOut) {
    save(Document(QuotaBillingConfigurationArchive(1, Date(0), std::nullopt, samplePreferences())));
    const std::string text = fileText();
    EXPECT_EQ(topLevelKeys(text), (std::vector<std::string>{"exportedAt", "preferences", "version"}));
    EXPECT_EQ(text.find("sourceName"), std::string::npos);
    EXPECT_FALSE(open().archive.sourceName);
}

struct ReadableCase {
    const char* name;
    std::string text;
    std::int64_t version;
    std::optional<std::string> sourceName;
};

// null counts as an absent source name. The version may be any integer, including negatives,
// unknown keys are skipped, and an empty preferences object is accepted.
TEST_F(BillingConfigurationDocument, ReadsLenientlyWhereTheFormAllows) {
    const std::vector<ReadableCase> cases{
        {"null source name", R"({"version":1,"exportedAt":0,"sourceName":null,"preferences":{}})", 1, std::nullopt},
        {"any version", R"({"version":999,"exportedAt":1.5,"preferences":{}})", 999, std::nullopt},
        {"negative version", R"({"version":-4,"exportedAt":1.5,"preferences":{}})", -4, std::nullopt},
        {"unknown keys ignored", R"({"version":2,"exportedAt":0,"sourceName":"Mac","extra":[1],"preferences":{}})",
         2, "Mac"},
    };
    for (const auto& testCase : cases) {
        writeFileText(testCase.text);
        const Document document = open();
        EXPECT_EQ(document.archive.version, testCase.version) << testCase.name;
        EXPECT_EQ(document.archive.sourceName, testCase.sourceName) << testCase.name;
    }

    // A version nothing knows is written back as found.
    writeFileText(R"({"version":999,"exportedAt":1.5,"preferences":{}})");
    save(open());
    EXPECT_NE(fileText().find("\"version\" : 999"), std::string::npos);
}

struct UnreadableCase {
    const char* name;
    std::string text;
    DecodingError::Kind kind;
};

// Each input must throw a DecodingError of a given kind. dataCorrupted covers text that is not
// complete JSON, keyNotFound an absent required key and valueNotFound a null one. typeMismatch
// covers a wrong type, including ISO date strings anywhere and a fractional version.
TEST_F(BillingConfigurationDocument, MalformedContentsFailWithTheDecoderError) {
    using K = DecodingError::Kind;
    const std::vector<UnreadableCase> cases{
        {"empty file", "", K::dataCorrupted},
        {"not JSON", "{\"version\":", K::dataCorrupted},
        {"top level array", "[]", K::typeMismatch},
        {"ISO export date", R"({"version":1,"exportedAt":"2025-06-20T12:00:00Z","preferences":{}})", K::typeMismatch},
        {"missing version", R"({"exportedAt":0,"preferences":{}})", K::keyNotFound},
        {"null version", R"({"version":null,"exportedAt":0,"preferences":{}})", K::valueNotFound},
        {"fractional version", R"({"version":1.5,"exportedAt":0,"preferences":{}})", K::typeMismatch},
        {"missing export date", R"({"version":1,"preferences":{}})", K::keyNotFound},
        {"missing preferences", R"({"version":1,"exportedAt":0})", K::keyNotFound},
        {"preferences not an object", R"({"version":1,"exportedAt":0,"preferences":"x"})", K::typeMismatch},
        {"source name not text", R"({"version":1,"exportedAt":0,"sourceName":7,"preferences":{}})", K::typeMismatch},
        {"ISO date inside preferences",
         R"({"version":1,"exportedAt":0,"preferences":{"updatedAt":"2025-06-20T12:00:00Z"}})", K::typeMismatch},
    };
    for (const auto& testCase : cases) {
        writeFileText(testCase.text);
        try {
            open();
            // Reached only if open() returned; any exception other than DecodingError escapes and
            // fails the test.
            ADD_FAILURE() << testCase.name << ": opened";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), testCase.kind) << testCase.name << ": " << error.description();
        }
    }
}

// A directory read as a wrapper and a wrapper made without contents both fail in the constructor
// with FileError code 259 and no path. A missing file fails earlier, in FileWrapper::read.
TEST_F(BillingConfigurationDocument, ItemsWithoutRegularFileContentsFailAsCorruptFiles) {
    const auto folder = home.path() / "folder.json";
    std::filesystem::create_directory(folder);
    for (const auto& wrapper : {Document::FileWrapper::read(folder), Document::FileWrapper::withoutContents()}) {
        try {
            Document document{Document::ReadConfiguration(wrapper)};
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.codeValue(), 259);
            EXPECT_FALSE(error.path()); // no details, as the platform gives none
        }
    }
    try {
        Document::FileWrapper::read(home.path() / "missing.json");
        ADD_FAILURE() << "read a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileErrorCode::fileReadNoSuchFile);
    }
}

// The NaN rate makes encoding fail, and the file still holding "previous" shows nothing was
// written. An infinite export date already fails in fileWrapper, before any write.
TEST_F(BillingConfigurationDocument, EncodingFailureWritesNothing) {
    writeFileText("previous");
    auto preferences = samplePreferences();
    preferences.exchangeRatesToUSD["EUR"] = std::numeric_limits<double>::quiet_NaN();
    const Document document(QuotaBillingConfigurationArchive(1, Date(0), "Mac", preferences));
    EXPECT_THROW(save(document), platform::EncodingError);
    EXPECT_EQ(fileText(), "previous");
    EXPECT_THROW(Document(QuotaBillingConfigurationArchive(1, Date(INFINITY), "Mac", samplePreferences()))
                     .fileWrapper({}),
                 platform::EncodingError);
}

}  // namespace billing_configuration_document_tests
