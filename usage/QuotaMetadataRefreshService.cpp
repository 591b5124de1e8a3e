/*
 * Downloads the provider and model catalogs, checks that each decodes, writes both bytes to cache
 * files in the app group container, and records when that happened in a small JSON state file.
 * refreshIfNeeded chooses between the stored state and a refresh from the settings, the resolved
 * URLs and the age of updatedAt. refreshNow does the work and throws on any failure, while
 * recordError keeps the stored dates and adds the failure text. Every file path goes through
 * fileURL, so each file operation needs the app group container and a name that passes the
 * path-component check. The encoder and decoder both use ISO 8601 dates, so a state written is
 * read back with the same dates.
 */
#include "usage/QuotaMetadataRefreshService.h"

#include <limits>
#include <optional>

#include "platform/Clock.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "core/HashCombine.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaModelMetadataPayload.h"
#include "preferences/QuotaProviderMetadataPayload.h"

namespace brinkvault {
namespace {

// A state file is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t maximumStateBytes = 1024 * 1024;

constexpr std::int64_t secondsPerHour = 3600;

// The refresh interval in seconds, or no value when it does not fit in 64 bits (such
// an interval never comes due).
std::optional<double> refreshIntervalSeconds(std::int64_t refreshIntervalHours) {
    // Zero or negative hours count as one hour, so a setting of 0 gives a 3600-second interval
    // instead of refreshing on every call.
    const std::int64_t hours = std::max<std::int64_t>(refreshIntervalHours, 1);
    // Guards the multiplication below against signed overflow; any hour count above the int64
    // maximum divided by 3600 takes this branch.
    if (hours > std::numeric_limits<std::int64_t>::max() / secondsPerHour) return std::nullopt;
    return double(hours * secondsPerHour);
}

std::string describe(const std::exception& error) {
    // Error subclasses carry their own user-facing text; any other exception falls back to what().
    if (const auto* known = dynamic_cast<const Error*>(&error)) return known->description();
    return error.what();
}

} // namespace

// ---- QuotaMetadataRefreshError ------------------------------------------------------------

QuotaMetadataRefreshError QuotaMetadataRefreshError::invalidResponse(platform::URL url) {
    // The full URL, credentials included, stays available through url(); only the text is
    // redacted.
    const std::string text = "Failed to fetch metadata from " + platform::redactedURLText(url) + ".";
    return QuotaMetadataRefreshError(Kind::invalidResponse, text, std::move(url), std::nullopt);
}

QuotaMetadataRefreshError QuotaMetadataRefreshError::missingAppGroupContainer(std::string appGroupID) {
    const std::string text = "Missing App Group container for " + appGroupID + ".";
    return QuotaMetadataRefreshError(Kind::missingAppGroupContainer, text, std::nullopt, std::move(appGroupID));
}

QuotaMetadataRefreshError QuotaMetadataRefreshError::missingRemoteURL() {
    return QuotaMetadataRefreshError(Kind::missingRemoteURL, "Missing metadata catalog URL.", std::nullopt,
                                     std::nullopt);
}

QuotaMetadataRefreshError QuotaMetadataRefreshError::invalidProviderCatalog() {
    return QuotaMetadataRefreshError(Kind::invalidProviderCatalog, "Provider metadata catalog is invalid.",
                                     std::nullopt, std::nullopt);
}

QuotaMetadataRefreshError QuotaMetadataRefreshError::invalidModelCatalog() {
    return QuotaMetadataRefreshError(Kind::invalidModelCatalog, "Model metadata catalog is invalid.", std::nullopt,
                                     std::nullopt);
}

// ---- QuotaMetadataRefreshState --------------------------------------------------------------

void QuotaMetadataRefreshState::encode(platform::JSONEncodingContainer& container) const {
    container.encodeIfPresent("updatedAt", updatedAt);
    container.encodeIfPresent("providerCatalogRefreshedAt", providerCatalogRefreshedAt);
    container.encodeIfPresent("modelCatalogRefreshedAt", modelCatalogRefreshedAt);
    container.encodeIfPresent("lastErrorDescription", lastErrorDescription);
}

QuotaMetadataRefreshState QuotaMetadataRefreshState::decode(const platform::JSONDecodingContainer& container) {
    QuotaMetadataRefreshState state;
    state.updatedAt = container.decodeIfPresent<platform::Date>("updatedAt");
    state.providerCatalogRefreshedAt = container.decodeIfPresent<platform::Date>("providerCatalogRefreshedAt");
    state.modelCatalogRefreshedAt = container.decodeIfPresent<platform::Date>("modelCatalogRefreshedAt");
    state.lastErrorDescription = container.decodeIfPresent<std::string>("lastErrorDescription");
    return state;
}

// ---- QuotaMetadataRefreshService ------------------------------------------------------------

QuotaMetadataRefreshService::QuotaMetadataRefreshService(QuotaSyncConfiguration configuration,
                                                         std::shared_ptr<platform::HTTPClient> session)
    : configuration(std::move(configuration)), session_(std::move(session)) {
    // Sorted keys give the same bytes for the same state, and pretty printing keeps the state file
    // readable by hand.
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::optional<platform::URL> QuotaMetadataRefreshService::resolvedURL(const std::string& settingsText,
                                                                      const std::string& defaultText) const {
    // Blank or whitespace-only settings text falls back to the configured default, which is
    // trimmed as well; if neither parses, the result is empty and callers treat it as a missing
    // URL.
    std::string chosen = platform::trimmed(settingsText);
    if (chosen.empty()) chosen = defaultText;
    return platform::URL::fromString(platform::trimmed(chosen));
}

std::filesystem::path QuotaMetadataRefreshService::fileURL(std::string_view name) const {
    // The container is looked up on every call, and its absence is reported before the name is
    // checked.
    const auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
    if (!container) throw QuotaMetadataRefreshError::missingAppGroupContainer(configuration.appGroupID);
    // The names come from the configuration; one that could leave the container is refused.
    if (!platform::DeviceHome::isSafePathComponent(std::string(name))) {
        throw platform::FileError(platform::FileErrorCode::fileWriteInvalidFileName, *container / name);
    }
    return *container / name;
}

platform::Data QuotaMetadataRefreshService::download(const platform::URL& url) const {
    platform::HTTPResponse response;
    try {
        response = session_->get(url);
    } catch (const platform::HTTPClientError& error) {
        // A body past the cap is a response we will not take, not a transport failure.
        if (error.kind() == platform::HTTPClientError::Kind::responseTooLarge) {
            throw QuotaMetadataRefreshError::invalidResponse(url);
        }
        // Every other client error, such as a transport failure, reaches the caller unchanged.
        throw;
    }
    // For example, 304 and 404 both fail, while 200 and 299 pass.
    if (response.statusCode < 200 || response.statusCode > 299) throw QuotaMetadataRefreshError::invalidResponse(url);
    return std::move(response.body);
}

void QuotaMetadataRefreshService::writeState(const QuotaMetadataRefreshState& state) const {
    const platform::Data bytes = encoder_.encode(state);
    platform::FileSystem::writeAtomically(fileURL(defaultRefreshStateFilename), bytes);
}

QuotaMetadataRefreshState QuotaMetadataRefreshService::loadState() const {
    try {
        const platform::Data bytes =
            platform::FileSystem::readFile(fileURL(defaultRefreshStateFilename), maximumStateBytes);
        return decoder_.decode<QuotaMetadataRefreshState>(bytes);
    } catch (const std::exception&) {
        // A missing container, a missing or oversized file and undecodable JSON all read as the
        // empty state, which refreshIfNeeded treats as never refreshed.
        return QuotaMetadataRefreshState::empty;
    }
}

QuotaMetadataRefreshState QuotaMetadataRefreshService::refreshNow(const QuotaMetadataRefreshSettings& settings) const {
    // Both URLs are resolved before any request, so a missing URL fails without network traffic.
    const auto providerURL = resolvedURL(settings.providerCatalogURL, configuration.defaultProviderMetadataRemoteURL);
    if (!providerURL) throw QuotaMetadataRefreshError::missingRemoteURL();
    const auto modelURL = resolvedURL(settings.modelCatalogURL, configuration.defaultModelMetadataRemoteURL);
    if (!modelURL) throw QuotaMetadataRefreshError::missingRemoteURL();

    // Decoding is the whole check; the decoded documents are dropped and the bytes kept.
    const platform::Data providerBytes = download(*providerURL);
    // The provider catalog is downloaded and checked before the model catalog is requested, so a
    // bad provider catalog means no second download. Only decoding errors are mapped; other
    // exceptions pass through.
    try {
        (void)decoder_.decode<QuotaProviderMetadataPayload>(providerBytes);
    } catch (const platform::DecodingError&) {
        throw QuotaMetadataRefreshError::invalidProviderCatalog();
    }
    const platform::Data modelBytes = download(*modelURL);
    try {
        (void)decoder_.decode<QuotaModelMetadataPayload>(modelBytes);
    } catch (const platform::DecodingError&) {
        throw QuotaMetadataRefreshError::invalidModelCatalog();
    }

    // Both paths are resolved before either write, so a missing container or refused name fails
    // while both caches are still unchanged.
    const auto providerCache = fileURL(configuration.metadataProviderCacheFilename);
    const auto modelCache = fileURL(configuration.metadataModelCacheFilename);
    platform::FileSystem::writeAtomically(providerCache, providerBytes);
    // If this second write throws, the provider cache is already new while the model cache and the
    // state file stay old.
    platform::FileSystem::writeAtomically(modelCache, modelBytes);

    const platform::Date now = platform::Clock::now();
    // A fresh state carries no lastErrorDescription, so a successful refresh clears any recorded
    // failure, and all three dates share one instant.
    QuotaMetadataRefreshState state;
    state.updatedAt = now;
    state.providerCatalogRefreshedAt = now;
    state.modelCatalogRefreshedAt = now;
    writeState(state);

    // The catalog is reloaded only after both caches and the state file have been written.
    QuotaMetadataCatalog::reload();
    return state;
}

QuotaMetadataRefreshState QuotaMetadataRefreshService::refreshIfNeeded(const QuotaMetadataRefreshSettings& settings,
                                                                       bool force) const {
    const auto providerURL = resolvedURL(settings.providerCatalogURL, configuration.defaultProviderMetadataRemoteURL);
    const auto modelURL = resolvedURL(settings.modelCatalogURL, configuration.defaultModelMetadataRemoteURL);
    // A disabled refresh or an unusable URL returns the stored state without throwing and without
    // any network request.
    if (!settings.isEnabled) return loadState();
    if (!providerURL || !modelURL) return loadState();
    // Forcing skips the age check but still needs both URLs and the enabled setting.
    if (force) return refreshNow(settings);

    const QuotaMetadataRefreshState stored = loadState();
    // A state that was never written, or could not be read, refreshes at once.
    if (!stored.updatedAt) return refreshNow(settings);

    const auto interval = refreshIntervalSeconds(settings.refreshIntervalHours);
    const double age = platform::Clock::now().timeIntervalSince(*stored.updatedAt);
    // With 24 hours the interval is 86400 s; an update 25 hours ago gives an age of 90000, so it
    // refreshes. A clock set back gives a negative age and no refresh, and an interval too large
    // to hold never comes due.
    if (interval && age >= *interval) return refreshNow(settings);
    return loadState();
}

void QuotaMetadataRefreshService::recordError(const std::exception& error) const {
    try {
        // A file that could not be read is not taken for no state: its dates would be lost
        // to a state holding only the description. Bytes that do not decode are no state.
        QuotaMetadataRefreshState state = QuotaMetadataRefreshState::empty;
        std::optional<platform::Data> bytes;
        try {
            bytes = platform::FileSystem::readFile(fileURL(defaultRefreshStateFilename), maximumStateBytes);
        } catch (const platform::FileError& readError) {
            // Any other read failure reaches the outer catch, so the existing file is not
            // overwritten.
            if (!readError.isNoSuchFile()) throw;
        }
        if (bytes) {
            try {
                // A decode failure thrown as an Error leaves the empty state, which then holds
                // only the description.
                state = decoder_.decode<QuotaMetadataRefreshState>(*bytes);
            } catch (const Error&) {
            }
        }
        // Only the description changes; the dates read from the file are written back as they
        // were.
        state.lastErrorDescription = describe(error);
        writeState(state);
    } catch (const std::exception&) {
        // Recording a failure must not become one: the file keeps what it had.
    }
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaMetadataRefreshState>::operator()(
    const brinkvault::QuotaMetadataRefreshState& state) const noexcept {
    using brinkvault::hashing::combine;
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    for (const auto& date : {state.updatedAt, state.providerCatalogRefreshedAt, state.modelCatalogRefreshedAt}) {
        // The presence flag before each date keeps states apart that hold the same instant in
        // different fields, for example only updatedAt set versus only providerCatalogRefreshedAt
        // set.
        combine(seed, date ? 1 : 0);
        if (date) feed(seed, date->timeIntervalSinceReferenceDate());
    }
    feed(seed, state.lastErrorDescription);
    return seed;
}
