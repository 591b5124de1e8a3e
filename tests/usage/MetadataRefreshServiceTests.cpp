#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "MetadataCatalogEnvironment.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaMetadataCatalogCoordinator.h"
#include "usage/QuotaMetadataRefreshService.h"

namespace metadata_refresh_service_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::readText;
using brinkvault::testsupport::writeText;

// Answers each URL from a table and remembers what was asked, in order.
class FakeHTTPClient final : public platform::HTTPClient {
public:
    struct Reply {
        int statusCode = 200;
        std::string body;
        std::optional<platform::HTTPClientError::Kind> failure = std::nullopt;
    };

    platform::HTTPResponse get(const platform::URL& url) override {
        requests.push_back(url.absoluteString());
        const auto found = replies.find(url.absoluteString());
        if (found == replies.end()) return {404, {}};
        if (found->second.failure) throw platform::HTTPClientError(*found->second.failure, "transport failed");
        return {found->second.statusCode, platform::dataFromString(found->second.body)};
    }

    std::map<std::string, Reply> replies;
    std::vector<std::string> requests;
};

constexpr std::string_view providerURL = "https://catalog.example/providers.json";
constexpr std::string_view modelURL = "https://catalog.example/models.json";

// Odd spacing and an unknown key: the cache must keep both.
const std::string providerBody =
    "{ \"version\" : 7,\n  \"extra\": {\"kept\": true},\n  \"providers\": [ {\"id\":\"fresh\",\"displayName\":\"Fresh\","
    "\"aliases\":[\"new_name\"],\"category\":\"c\",\"domains\":[],\"homepages\":[]} ] }";
const std::string modelBody =
    "{\"models\":[{\"id\":\"fresh-model\",\"displayName\":\"Fresh Model\",\"providerID\":\"fresh\",\"family\":\"f\","
    "\"inputCostPerMillionUSD\":2}],\"version\":1}  ";

QuotaMetadataRefreshSettings enabledSettings(std::int64_t hours = 24) {
    return QuotaMetadataRefreshSettings(true, std::string(providerURL), std::string(modelURL), hours);
}

class MetadataRefreshServiceTests : public testing::Test {
protected:
    MetadataRefreshServiceTests() : service_(QuotaSyncConfiguration{}, client_) {
        client_->replies[std::string(providerURL)] = {200, providerBody};
        client_->replies[std::string(modelURL)] = {200, modelBody};
    }

    std::filesystem::path statePath() const { return environment_.container() / "metadata-refresh-state.json"; }

    // Files the service may write, none of which a failed refresh may leave behind.
    bool anyFileWritten() const {
        return std::filesystem::exists(environment_.providerCachePath()) ||
               std::filesystem::exists(environment_.modelCachePath()) || std::filesystem::exists(statePath());
    }

    template <typename Body>
    QuotaMetadataRefreshError::Kind refreshFailure(Body body) {
        try {
            body();
        } catch (const QuotaMetadataRefreshError& error) {
            lastErrorText_ = error.description();
            return error.kind();
        }
        ADD_FAILURE() << "no QuotaMetadataRefreshError";
        return QuotaMetadataRefreshError::Kind::missingRemoteURL;
    }

    MetadataCatalogEnvironment environment_;
    platform::ScopedManualClock clock_{platform::Date(700'000'000)};
    std::shared_ptr<FakeHTTPClient> client_ = std::make_shared<FakeHTTPClient>();
    QuotaMetadataRefreshService service_;
    std::string lastErrorText_;
};

TEST_F(MetadataRefreshServiceTests, OnlySuccessStatusesAreAccepted) {
    struct Case {
        int status;
        bool accepted;
    };
    for (const Case testCase : {Case{199, false}, Case{200, true}, Case{299, true}, Case{300, false},
                                Case{304, false}}) {
        std::filesystem::remove(environment_.providerCachePath());
        std::filesystem::remove(environment_.modelCachePath());
        std::filesystem::remove(statePath());
        client_->requests.clear();
        client_->replies[std::string(providerURL)].statusCode = testCase.status;
        if (testCase.accepted) {
            EXPECT_NO_THROW(service_.refreshNow(enabledSettings())) << testCase.status;
            EXPECT_EQ(client_->requests.size(), 2u);
        } else {
            EXPECT_EQ(refreshFailure([&] { service_.refreshNow(enabledSettings()); }),
                      QuotaMetadataRefreshError::Kind::invalidResponse)
                << testCase.status;
            EXPECT_EQ(lastErrorText_, "Failed to fetch metadata from https://catalog.example/providers.json.");
            EXPECT_EQ(client_->requests, (std::vector<std::string>{std::string(providerURL)}));
            EXPECT_FALSE(anyFileWritten()) << testCase.status;
        }
    }
}

TEST_F(MetadataRefreshServiceTests, SuccessStoresTheBodiesAndReloadsTheCatalog) {
    // A miss remembered before the refresh must not survive it.
    EXPECT_FALSE(QuotaMetadataCatalog::resolvedModel("fresh-model", std::nullopt));

    const QuotaMetadataRefreshState state = service_.refreshNow(enabledSettings());
    EXPECT_EQ(state.updatedAt, clock_.now());
    EXPECT_EQ(state.providerCatalogRefreshedAt, clock_.now());
    EXPECT_EQ(state.modelCatalogRefreshedAt, clock_.now());
    EXPECT_FALSE(state.lastErrorDescription);

    EXPECT_EQ(readText(environment_.providerCachePath()), providerBody);
    EXPECT_EQ(readText(environment_.modelCachePath()), modelBody);
    EXPECT_EQ(readText(statePath()), "{\n"
                                     "  \"modelCatalogRefreshedAt\" : \"2023-03-08T20:26:40Z\",\n"
                                     "  \"providerCatalogRefreshedAt\" : \"2023-03-08T20:26:40Z\",\n"
                                     "  \"updatedAt\" : \"2023-03-08T20:26:40Z\"\n"
                                     "}");
    EXPECT_EQ(service_.loadState(), state);

    EXPECT_EQ(QuotaMetadataCatalog::canonicalProviderID("New Name"), "fresh");
    ASSERT_TRUE(QuotaMetadataCatalog::resolvedModel("fresh-model", std::nullopt));
    EXPECT_EQ(QuotaMetadataCatalogCoordinator::shared().currentStore().providerPayload()->version, 7);
}

TEST_F(MetadataRefreshServiceTests, InvalidDocumentsStopBeforeAnyWrite) {
    client_->replies[std::string(providerURL)].body = R"({"version":1,"providers":[{"id":"no-aliases"}]})";
    EXPECT_EQ(refreshFailure([&] { service_.refreshNow(enabledSettings()); }),
              QuotaMetadataRefreshError::Kind::invalidProviderCatalog);
    EXPECT_EQ(lastErrorText_, "Provider metadata catalog is invalid.");
    EXPECT_EQ(client_->requests.size(), 1u); // the model catalog is never downloaded
    EXPECT_FALSE(anyFileWritten());

    client_->replies[std::string(providerURL)].body = R"({"version":1,"providers":[]})";
    client_->replies[std::string(modelURL)].body = "not json";
    EXPECT_EQ(refreshFailure([&] { service_.refreshNow(enabledSettings()); }),
              QuotaMetadataRefreshError::Kind::invalidModelCatalog);
    EXPECT_EQ(lastErrorText_, "Model metadata catalog is invalid.");
    EXPECT_FALSE(anyFileWritten());

    // An empty provider list is a valid catalog.
    client_->replies[std::string(modelURL)].body = R"({"version":1,"models":[]})";
    EXPECT_NO_THROW(service_.refreshNow(enabledSettings()));
    EXPECT_EQ(readText(environment_.providerCachePath()), R"({"version":1,"providers":[]})");
}

TEST_F(MetadataRefreshServiceTests, OversizedBodiesAndTransportFailures) {
    client_->replies[std::string(providerURL)].failure = platform::HTTPClientError::Kind::responseTooLarge;
    EXPECT_EQ(refreshFailure([&] { service_.refreshNow(enabledSettings()); }),
              QuotaMetadataRefreshError::Kind::invalidResponse);

    client_->replies[std::string(providerURL)].failure = platform::HTTPClientError::Kind::cannotConnect;
    try {
        service_.refreshNow(enabledSettings());
        ADD_FAILURE() << "no error";
    } catch (const platform::HTTPClientError& error) {
        EXPECT_EQ(error.kind(), platform::HTTPClientError::Kind::cannotConnect);
    }
    EXPECT_FALSE(anyFileWritten());
}

TEST_F(MetadataRefreshServiceTests, MissingURLs) {
    using Kind = QuotaMetadataRefreshError::Kind;
    const QuotaMetadataRefreshSettings blank(true, " ", "\n", 24);
    EXPECT_EQ(service_.refreshIfNeeded(blank, true), QuotaMetadataRefreshState::empty);
    EXPECT_EQ(refreshFailure([&] { service_.refreshNow(blank); }), Kind::missingRemoteURL);
    EXPECT_EQ(lastErrorText_, "Missing metadata catalog URL.");

    const QuotaMetadataRefreshSettings noModel(true, std::string(providerURL), "", 24);
    EXPECT_EQ(service_.refreshIfNeeded(noModel, false), QuotaMetadataRefreshState::empty);
    EXPECT_EQ(service_.refreshIfNeeded(noModel, true), QuotaMetadataRefreshState::empty);
    EXPECT_EQ(refreshFailure([&] { service_.refreshNow(noModel); }), Kind::missingRemoteURL);

    // A text that is no URL counts as missing.
    const QuotaMetadataRefreshSettings notAURL(true, "not a url", std::string(modelURL), 24);
    EXPECT_EQ(refreshFailure([&] { service_.refreshNow(notAURL); }), Kind::missingRemoteURL);
    EXPECT_TRUE(client_->requests.empty());
}

TEST_F(MetadataRefreshServiceTests, BlankSettingsFallBackToConfiguredURLs) {
    QuotaMetadataRefreshService configured = service_;
    configured.configuration.defaultProviderMetadataRemoteURL = "  " + std::string(providerURL) + "\n";
    configured.configuration.defaultModelMetadataRemoteURL = std::string(modelURL);
    const QuotaMetadataRefreshSettings blank(true, " \n\t", "", 24);
    EXPECT_TRUE(configured.refreshIfNeeded(blank, false).updatedAt);
    EXPECT_EQ(client_->requests, (std::vector<std::string>{std::string(providerURL), std::string(modelURL)}));

    // Surrounding white space of a settings URL is trimmed before parsing.
    client_->requests.clear();
    const QuotaMetadataRefreshSettings padded(true, "\t" + std::string(providerURL) + "  ", std::string(modelURL), 24);
    EXPECT_NO_THROW(service_.refreshNow(padded));
    EXPECT_EQ(client_->requests.front(), providerURL);
}

TEST_F(MetadataRefreshServiceTests, DisabledSettingsNeverDownload) {
    QuotaMetadataRefreshSettings disabled = enabledSettings();
    disabled.isEnabled = false;
    EXPECT_EQ(service_.refreshIfNeeded(disabled, true), QuotaMetadataRefreshState::empty);
    EXPECT_TRUE(client_->requests.empty());
    EXPECT_NO_THROW(service_.refreshNow(disabled)); // refreshNow ignores isEnabled
    EXPECT_EQ(client_->requests.size(), 2u);
}

TEST_F(MetadataRefreshServiceTests, RefreshComesDueAfterTheInterval) {
    const platform::Date start = clock_.now();
    struct Case {
        std::string name;
        std::int64_t hours;
        double elapsedSeconds;
        bool refreshes;
    };
    const std::vector<Case> cases{
        {"just under a day", 24, 24 * 3600 - 1, false},
        {"exactly a day", 24, 24 * 3600, true},
        {"zero hours counts as one", 0, 3600, true},
        {"negative hours count as one", -5, 3599, false},
        {"last refresh in the future", 1, -10, false},
        {"interval beyond 64 bits is never due", std::numeric_limits<std::int64_t>::max() / 3600 + 1, 1e15, false},
        {"largest interval that fits", std::numeric_limits<std::int64_t>::max() / 3600, 1e15, false},
    };
    for (const auto& testCase : cases) {
        clock_.set(start);
        service_.refreshNow(enabledSettings());
        clock_.set(start.addingTimeInterval(testCase.elapsedSeconds));
        client_->requests.clear();
        QuotaMetadataRefreshSettings settings = enabledSettings();
        settings.refreshIntervalHours = testCase.hours; // as stored, without the initializer's raising
        const auto state = service_.refreshIfNeeded(settings, false);
        EXPECT_EQ(!client_->requests.empty(), testCase.refreshes) << testCase.name;
        EXPECT_EQ(state.updatedAt, testCase.refreshes ? clock_.now() : start) << testCase.name;
    }
}

TEST_F(MetadataRefreshServiceTests, UnreadableStateReadsAsEmptyAndRefreshes) {
    writeText(statePath(), R"({"updatedAt":"2023-03-07T20:26:40.500Z"})");
    EXPECT_EQ(service_.loadState(), QuotaMetadataRefreshState::empty);
    EXPECT_TRUE(service_.refreshIfNeeded(enabledSettings(), false).updatedAt);
    EXPECT_EQ(client_->requests.size(), 2u);

    writeText(statePath(), "{}");
    EXPECT_EQ(service_.loadState(), QuotaMetadataRefreshState::empty);
}

TEST_F(MetadataRefreshServiceTests, RecordedErrorsKeepTheDates) {
    // No state file yet: one is created holding only the description.
    service_.recordError(QuotaMetadataRefreshError::invalidModelCatalog());
    EXPECT_EQ(readText(statePath()), "{\n  \"lastErrorDescription\" : \"Model metadata catalog is invalid.\"\n}");

    const auto refreshed = service_.refreshNow(enabledSettings());
    service_.recordError(std::runtime_error("disk on fire"));
    auto expected = refreshed;
    expected.lastErrorDescription = "disk on fire";
    EXPECT_EQ(service_.loadState(), expected);

    // The next success removes the description.
    clock_.advance(60);
    service_.refreshNow(enabledSettings());
    EXPECT_FALSE(service_.loadState().lastErrorDescription);
}

// The state file cannot be read once (a FIFO where it is): no error is recorded over it;
// with the file back, a recorded error keeps its dates.
TEST_F(MetadataRefreshServiceTests, AStateFileThatCannotBeReadIsNotWrittenOver) {
    const auto refreshed = service_.refreshNow(enabledSettings());
    const std::string before = readText(statePath());
    const std::filesystem::path setAside = statePath().string() + ".saved";
    std::filesystem::rename(statePath(), setAside);
    ASSERT_EQ(::mkfifo(statePath().c_str(), 0600), 0);
    service_.recordError(std::runtime_error("disk on fire"));
    EXPECT_TRUE(std::filesystem::is_fifo(statePath()));
    std::filesystem::remove(statePath());
    std::filesystem::rename(setAside, statePath());
    EXPECT_EQ(readText(statePath()), before);

    service_.recordError(std::runtime_error("later"));
    auto expected = refreshed;
    expected.lastErrorDescription = "later";
    EXPECT_EQ(service_.loadState(), expected);
}

TEST_F(MetadataRefreshServiceTests, StoredTextsNeverHoldCredentialsOrQueryValues) {
    const std::string secretURL = "https://reader:hunter2@catalog.example/providers.json?token=abc123&v=2#frag";
    client_->replies[secretURL] = {500, ""};
    const QuotaMetadataRefreshSettings settings(true, secretURL, std::string(modelURL), 24);
    try {
        service_.refreshNow(settings);
        ADD_FAILURE() << "no error";
    } catch (const QuotaMetadataRefreshError& error) {
        EXPECT_EQ(error.description(), "Failed to fetch metadata from https://catalog.example/providers.json?token&v.");
        EXPECT_EQ(error.url()->absoluteString(), secretURL); // the request itself keeps them
        service_.recordError(error);
    }
    const std::string stored = readText(statePath());
    for (const std::string secret : {"reader", "hunter2", "abc123", "frag"}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    }
}

TEST_F(MetadataRefreshServiceTests, WithoutContainerDownloadsThenFails) {
    QuotaMetadataRefreshService homeless = service_;
    homeless.configuration.appGroupID = "";
    EXPECT_EQ(refreshFailure([&] { homeless.refreshNow(enabledSettings()); }),
              QuotaMetadataRefreshError::Kind::missingAppGroupContainer);
    EXPECT_EQ(lastErrorText_, "Missing App Group container for .");
    EXPECT_EQ(client_->requests.size(), 2u);
    EXPECT_EQ(homeless.loadState(), QuotaMetadataRefreshState::empty);
    EXPECT_NO_THROW(homeless.recordError(std::runtime_error("x")));

    // A cache name that would leave the container is never written.
    QuotaMetadataRefreshService escaping = service_;
    escaping.configuration.metadataModelCacheFilename = "../escape.json";
    EXPECT_THROW(escaping.refreshNow(enabledSettings()), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(environment_.container().parent_path() / "escape.json"));
    EXPECT_FALSE(anyFileWritten());
}

TEST(QuotaMetadataRefreshSettingsTests, ValuesAndJSON) {
    EXPECT_EQ(QuotaMetadataRefreshSettings(true, "a", "b", 0).refreshIntervalHours, 1);
    EXPECT_EQ(QuotaMetadataRefreshSettings(true, "a", "b", -3).refreshIntervalHours, 1);
    const auto defaults = QuotaMetadataRefreshSettings::defaultValue();
    EXPECT_FALSE(defaults.isEnabled);
    EXPECT_EQ(defaults.refreshIntervalHours, 24);
    EXPECT_FALSE(defaults.hasRemoteCatalogURLs());
    EXPECT_TRUE(QuotaMetadataRefreshSettings(false, " a ", "b", 1).hasRemoteCatalogURLs());
    EXPECT_FALSE(QuotaMetadataRefreshSettings(false, " a ", "\n", 1).hasRemoteCatalogURLs());

    const auto decoded = platform::JSONDecoder().decode<QuotaMetadataRefreshSettings>(
        R"({"isEnabled":true,"providerCatalogURL":" p ","modelCatalogURL":"m","refreshIntervalHours":0})");
    EXPECT_EQ(decoded.refreshIntervalHours, 0); // stored values are kept as stored
    EXPECT_EQ(decoded.providerCatalogURL, " p ");
    EXPECT_EQ(decoded.normalizedProviderCatalogURL(), "p");
    EXPECT_THROW(platform::JSONDecoder().decode<QuotaMetadataRefreshSettings>(R"({"isEnabled":true})"),
                 platform::DecodingError);
}

}  // namespace metadata_refresh_service_tests
