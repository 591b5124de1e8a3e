#pragma once
// What build is running: name, version, build number, environment and distribution
// channel, derived from a bundle's property list and where it was installed from.
// A plain value, computed on request and carried as JSON between devices.

#include <string>

#include "platform/Bundle.h"
#include "platform/JSON.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

struct QuotaBuildInfo {
    std::string appName;
    std::string shortVersion;
    std::string buildNumber;
    std::string environment; // "prod", "dev" or another lowercased text
    std::string channel;     // "xcode", "testflight", "app_store", "desktop_…" or "release"
    std::string bundleIdentifier;

    bool operator==(const QuotaBuildInfo&) const = default;

    // Reads the bundle, its location and receipt, and the standard user defaults. Never fails.
    static QuotaBuildInfo current(const platform::Bundle& bundle);
    // As above with the given defaults in place of the standard ones; none reads as no
    // update channel.
    static QuotaBuildInfo current(const platform::Bundle& bundle, const platform::UserDefaults* standardDefaults);

    // "Brinkvault 1.4.2 (87) · prod · app store"
    std::string versionSummary() const;
    // "Brinkvault 1.4.2 (87)"
    std::string versionWithBuildSummary() const;
    std::string supportVersionSummary() const { return versionWithBuildSummary(); }
    // "Brinkvault 1.4.2"
    std::string publicVersionSummary() const;
    // "1.4.2 (87)"
    std::string shortVersionWithBuildSummary() const;
    // "prod · app store"
    std::string channelSummary() const;
    std::string environmentDisplayName() const;
    std::string channelDisplayName() const;

    // All six keys, each a string; all six required.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaBuildInfo decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
