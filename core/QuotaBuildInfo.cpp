/*
 * Builds a QuotaBuildInfo from a bundle's property-list keys, its install path and App Store
 * receipt, and the update channel kept in user defaults. It then formats that info into display
 * summaries and JSON. current() is the only place values are derived. The summary methods only
 * read the six fields and normalize environment and channel again, so decoded values with other
 * casing or surrounding spaces still display the same way. The two display-name methods map the
 * stored codes to shorter words, and the summaries join them with the middle-dot separator.
 */
#include "core/QuotaBuildInfo.h"

#include <memory>
#include <optional>

#include "platform/Text.h"

namespace brinkvault {

namespace {

constexpr std::string_view separator = " \xC2\xB7 "; // space, middle dot, space

// A property-list text, trimmed; any other type and blank text count as missing.
std::optional<std::string> infoText(const platform::Bundle& bundle, const std::string& key) {
    const std::optional<platform::PropertyListValue> value = bundle.object(key);
    if (!value) return std::nullopt;
    const std::string* text = value->asString();
    if (text == nullptr) return std::nullopt;
    // Trimming before the empty check makes a whitespace-only value fall back to the caller's
    // default, just as a missing key would.
    std::string result = platform::trimmed(*text);
    if (result.empty()) return std::nullopt;
    return result;
}

// Trims and lowercases, so the display mapping accepts values such as " Prod " that come back from
// decoded JSON.
std::string normalized(std::string_view text) { return platform::lowercased(platform::trimmed(text)); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A missing, non-text or blank SentryEnvironment reads as "production", so a bundle without the
// key reports "prod". "debug" becomes "dev", and any other value, such as "Staging", is kept
// lowercased as "staging".
std::string environmentName(const platform::Bundle& bundle) {
    const std::string environment = platform::lowercased(infoText(bundle, "SentryEnvironment").value_or("production"));
    if (environment == "production") return "prod";
    if (environment == "debug") return "dev";
    return environment;
}

// No defaults object, no stored value and a blank value all mean no override. A value is trimmed
// but keeps its case here.
std::optional<std::string> updateChannel(const platform::UserDefaults* standardDefaults) {
    if (standardDefaults == nullptr) return std::nullopt;
    const std::optional<std::string> stored = standardDefaults->string("SUUpdateChannel");
    if (!stored) return std::nullopt;
    std::string channel = platform::trimmed(*stored);
    if (channel.empty()) return std::nullopt;
    return channel;
}

// The checks run in a fixed order and the first match wins, so a build inside DerivedData is
// "xcode" even when it has a receipt. A receipt that is neither the sandbox file nor under
// _MASReceipt falls through to the feed-URL checks.
std::string channelName(const platform::Bundle& bundle, const platform::UserDefaults* standardDefaults) {
    if (contains(bundle.bundlePath().string(), "/DerivedData/")) return "xcode";
    if (const auto& receipt = bundle.appStoreReceiptPath()) {
        if (receipt->filename() == "sandboxReceipt") return "testflight";
        if (contains(receipt->string(), "/_MASReceipt/")) return "app_store";
    }
    if (const std::optional<std::string> feedURL = infoText(bundle, "SUFeedURL")) {
        // A stored update channel takes precedence over the feed URL: "Beta" gives "desktop_beta".
        if (const std::optional<std::string> channel = updateChannel(standardDefaults)) {
            return "desktop_" + platform::lowercased(*channel);
        }
        // Without a stored channel, the feed URL decides and is matched case-insensitively. A path
        // containing "/debug/" gives "desktop_debug".
        return contains(platform::lowercased(*feedURL), "/debug/") ? "desktop_debug" : "desktop_stable";
    }
    // Reached when no path or receipt matched and there is no usable SUFeedURL.
    return "release";
}

} // namespace

QuotaBuildInfo QuotaBuildInfo::current(const platform::Bundle& bundle) {
    // The shared pointer keeps the standard defaults alive for the whole call. Only a raw pointer
    // is passed on, and a null one reads as no update channel.
    const std::shared_ptr<platform::UserDefaults> standardDefaults = platform::UserDefaults::standard();
    return current(bundle, standardDefaults.get());
}

QuotaBuildInfo QuotaBuildInfo::current(const platform::Bundle& bundle, const platform::UserDefaults* standardDefaults) {
    QuotaBuildInfo info;
    // Tries the display name, then the bundle name, then the fixed name. Each is trimmed, and a
    // blank value counts as missing.
    info.appName = infoText(bundle, "CFBundleDisplayName")
                       .value_or(infoText(bundle, "CFBundleName").value_or("Brinkvault"));
    info.shortVersion = infoText(bundle, "CFBundleShortVersionString").value_or("0.0");
    info.buildNumber = infoText(bundle, "CFBundleVersion").value_or("1");
    info.environment = environmentName(bundle);
    info.channel = channelName(bundle, standardDefaults);
    // The identifier is used as the bundle reports it, without trimming.
    info.bundleIdentifier = bundle.bundleIdentifier().value_or("unknown");
    return info;
}

std::string QuotaBuildInfo::versionSummary() const {
    return versionWithBuildSummary() + std::string(separator) + channelSummary();
}

std::string QuotaBuildInfo::versionWithBuildSummary() const { return appName + " " + shortVersionWithBuildSummary(); }

std::string QuotaBuildInfo::publicVersionSummary() const { return appName + " " + shortVersion; }

std::string QuotaBuildInfo::shortVersionWithBuildSummary() const { return shortVersion + " (" + buildNumber + ")"; }

std::string QuotaBuildInfo::channelSummary() const {
    return environmentDisplayName() + std::string(separator) + channelDisplayName();
}

std::string QuotaBuildInfo::environmentDisplayName() const {
    // Example: "DEV" displays as "debug", and "release" displays as "prod". Any other value is
    // shown in its trimmed, lowercased form.
    const std::string value = normalized(environment);
    if (value == "dev" || value == "debug") return "debug";
    if (value == "prod" || value == "production" || value == "release") return "prod";
    return value;
}

std::string QuotaBuildInfo::channelDisplayName() const {
    const std::string value = normalized(channel);
    if (value == "xcode") return "xcode";
    if (value == "testflight") return "testflight";
    if (value == "app_store") return "app store";
    if (value == "desktop" || value == "desktop_stable" || value == "desktop_debug") return "direct";
    constexpr std::string_view desktopPrefix = "desktop_";
    // Any other desktop channel shows its suffix: "desktop_beta" displays as "direct beta", while
    // "desktop_" alone displays as "direct".
    if (value.starts_with(desktopPrefix)) {
        const std::string rest = value.substr(desktopPrefix.size());
        if (rest.empty() || rest == "stable" || rest == "debug") return "direct";
        return "direct " + rest;
    }
    if (value == "release") return "release";
    // Any other code keeps its text with underscores turned into spaces: "custom_build" becomes
    // "custom build".
    std::string spaced = value;
    for (char& character : spaced) {
        if (character == '_') character = ' ';
    }
    return spaced;
}

void QuotaBuildInfo::encode(platform::JSONEncodingContainer& container) const {
    container.encode("appName", appName);
    container.encode("shortVersion", shortVersion);
    container.encode("buildNumber", buildNumber);
    container.encode("environment", environment);
    container.encode("channel", channel);
    container.encode("bundleIdentifier", bundleIdentifier);
}

// Values are stored exactly as read, with no trimming or mapping. The display methods normalize
// them later.
QuotaBuildInfo QuotaBuildInfo::decode(const platform::JSONDecodingContainer& container) {
    QuotaBuildInfo info;
    info.appName = container.decode<std::string>("appName");
    info.shortVersion = container.decode<std::string>("shortVersion");
    info.buildNumber = container.decode<std::string>("buildNumber");
    info.environment = container.decode<std::string>("environment");
    info.channel = container.decode<std::string>("channel");
    info.bundleIdentifier = container.decode<std::string>("bundleIdentifier");
    return info;
}

} // namespace brinkvault
