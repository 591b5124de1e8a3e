#include "persistence/QuotaSourceIdentity.h"

#include <functional>
#include <memory>
#include <string_view>

#include "core/QuotaSyncDefaults.h"
#include "platform/Crypto.h"
#include "platform/FileError.h"
#include "platform/ProcessInfo.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

namespace {

const std::string identifierKey = "quota.source.identity.id";
const std::string nameKey = "quota.source.identity.name";

// The non-empty text stored under `key`, or a new one from `make`, stored: checked and
// stored in one step under the suite's lock, so two processes starting at once agree on
// one value instead of each keeping its own. Throws platform::FileError when the suite
// cannot be read or the new value cannot be stored: the stored value is never taken for
// absent and replaced, and a value not stored is never stored later over another's.
std::string storedOrCreated(const std::shared_ptr<platform::UserDefaults>& defaults, const std::string& key,
                            const std::function<std::string()>& make) {
    const auto value = defaults->storedOrCreated(
        key,
        [](const platform::PropertyListValue& stored) {
            const auto text = platform::UserDefaults::stringOf(stored);
            return text && !text->empty();
        },
        [&] { return platform::PropertyListValue(make()); });
    return platform::UserDefaults::stringOf(value).value_or(std::string());
}

std::shared_ptr<platform::UserDefaults> identityDefaults(const std::optional<std::string>& suiteName) {
    if (suiteName) {
        if (auto suite = platform::UserDefaults::suite(*suiteName)) return suite;
    }
    return platform::UserDefaults::standard();
}

// The leading decimal digits of a text, as a number; 0 when there are none.
unsigned leadingNumber(std::string_view text) {
    unsigned value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') break;
        if (value > 100000) break; // far beyond any version number
        value = value * 10 + static_cast<unsigned>(character - '0');
    }
    return value;
}

} // namespace

const QuotaSourceIdentity& QuotaSourceIdentity::shared() {
    // Made once the configuration has been read, and never destroyed. While it cannot be
    // read readShared throws, which leaves this unmade for the next call to try again.
    static const QuotaSourceIdentity& identity =
        *new const QuotaSourceIdentity{QuotaSyncDefaults::readShared().appGroupID};
    return identity;
}

QuotaSnapshotSource QuotaSourceIdentity::currentSource(const std::optional<std::string>& platformLabel) const {
    std::string identifier = persistedID();
    std::string host = hostLabel();
    std::string name = persistedName(host);
    std::string label = platformLabel ? *platformLabel : defaultPlatformLabel();
    return QuotaSnapshotSource{std::move(identifier), std::move(name), std::move(host), std::move(label)};
}

std::string QuotaSourceIdentity::persistedID() const {
    return storedOrCreated(identityDefaults(suiteName), identifierKey,
                           [] { return platform::lowercased(platform::randomUUID()); });
}

std::string QuotaSourceIdentity::displayName() const { return persistedName(hostLabel()); }

std::string QuotaSourceIdentity::persistedName(const std::optional<std::string>& fallback) const {
    const auto defaultName = [&] { return fallback && !fallback->empty() ? *fallback : std::string("My Mac"); };
    try {
        return storedOrCreated(identityDefaults(suiteName), nameKey, defaultName);
    } catch (const platform::FileError&) {
        // Only shown: the default stands in, unstored, until the suite reads and stores again.
        return defaultName();
    }
}

void QuotaSourceIdentity::updateSourceName(const std::string& name) const {
    std::string value = platform::trimmed(name);
    if (value.empty()) value = hostLabel();
    identityDefaults(suiteName)->set(platform::PropertyListValue(value), nameKey);
}

void QuotaSourceIdentity::clearPersistedIdentity() const {
    identityDefaults(suiteName)->setValues({}, {identifierKey, nameKey});
}

std::string QuotaSourceIdentity::hostLabel() {
    const std::string label = firstHostLabel(platform::trimmed(platform::ProcessInfo::hostName()));
    return label.empty() ? "My Mac" : label;
}

std::string QuotaSourceIdentity::firstHostLabel(const std::string& hostName) {
    const std::string text = platform::trimmed(hostName);
    if (text.empty()) return "";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string::npos ? text.size() : dot;
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return text;
}

std::string QuotaSourceIdentity::defaultPlatformLabel() {
    // The release of the running kernel stands for the system's version: "Linux 6.1.0-18-amd64 …"
    // gives 6.1.0; missing numbers are 0.
    const std::string description = platform::ProcessInfo::operatingSystemVersionString();
    const std::size_t space = description.find(' ');
    std::string_view release =
        space == std::string::npos ? std::string_view() : std::string_view(description).substr(space + 1);
    unsigned numbers[3] = {0, 0, 0};
    for (unsigned& number : numbers) {
        number = leadingNumber(release);
        std::size_t consumed = 0;
        while (consumed < release.size() && release[consumed] >= '0' && release[consumed] <= '9') ++consumed;
        if (consumed == 0 || consumed >= release.size() || release[consumed] != '.') break;
        release.remove_prefix(consumed + 1);
    }
    return "macOS " + std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

} // namespace brinkvault
