/*
 * Works out the user's locale identifier, time zone and BCP 47 language list from environment
 * variables, translating raw POSIX values through ICU's locale and time zone functions. Each
 * public query first reads a copy of the process-wide override, guarded by one mutex, and falls
 * back to the environment only for fields the override leaves unset. ScopedLocaleOverride replaces
 * that shared override and puts it back on destruction. The system's zone is cached in a
 * never-destroyed state object whose own mutex also covers detection; tests can swap in the
 * detector and clock, which clears what was cached.
 */
#include "platform/Locale.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include "platform/ICUSupport.h"

namespace brinkvault::platform {
namespace {

std::mutex overrideMutex;
LocaleOverride activeOverride; // guarded by overrideMutex

// Returns a copy, so callers read its fields after the lock is released.
LocaleOverride currentOverride() {
    std::lock_guard lock(overrideMutex);
    return activeOverride;
}

std::string_view environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// The value that names the user's language and region, in POSIX precedence.
std::string_view localeEnvironmentValue() {
    // An empty variable counts as unset. With all three unset the result is "C", which later maps
    // to posixLocaleIdentifier.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string_view value = environmentValue(name);
        if (!value.empty()) {
            return value;
        }
    }
    return "C";
}

// Only ASCII letters, digits, '_' and '-' pass, so values containing spaces, slashes or other
// bytes never reach ICU.
bool isIdentifierCharacter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '_' || character == '-';
}

// An empty result means failure. A hyphen marks a BCP 47 tag ("zh-Hans-CN" becomes "zh_Hans_CN").
// The tag is rejected unless ICU consumed every character, so trailing text is not silently
// dropped. Values without a hyphen go through uloc_canonicalize instead.
// U_STRING_NOT_TERMINATED_WARNING means the result filled the buffer with no NUL, so it is treated
// as failure rather than read.
std::string canonicalLocaleIdentifier(const std::string& identifier) {
    std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    if (identifier.find('-') != std::string::npos) {
        int32_t parsedLength = 0;
        uloc_forLanguageTag(identifier.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &parsedLength,
                            &status);
        if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
            parsedLength != static_cast<int32_t>(identifier.size())) {
            return {};
        }
        return buffer.data();
    }
    uloc_canonicalize(identifier.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        return {};
    }
    return buffer.data();
}

// The system's zone as ICU detects it: none when ICU cannot tell (it answers "Etc/Unknown",
// for instance when /etc/localtime could not be read).
std::optional<std::string> detectHostZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    // ICU reports an undeterminable zone as its unknown zone rather than null, so both cases give
    // no value.
    if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) {
        return std::nullopt;
    }
    icu::UnicodeString zoneIdentifier;
    return icusupport::toUTF8(zone->getID(zoneIdentifier));
}

struct HostZoneState {
    // Held while detecting too: ICU's detection shares one buffer, and one scan at a time suffices.
    std::mutex mutex;
    // Set by the first successful detection and never cleared, except by
    // setHostTimeZoneDetectionForTesting.
    std::optional<std::string> known;
    // Steady-clock time of the last failed detection, used to space out retries.
    std::optional<std::chrono::steady_clock::time_point> lastUnknownAt;
    // Empty means the real ICU detection; setHostTimeZoneDetectionForTesting installs a
    // substitute.
    HostTimeZoneDetector detector;
    // Empty means std::chrono::steady_clock.
    SteadyNow now;
};

// Never destroyed: zones are asked for while static objects are torn down.
HostZoneState& hostZoneState() {
    // Deliberately leaked heap object, so the reference stays valid through static destruction.
    static HostZoneState& state = *new HostZoneState;
    return state;
}

std::string hostTimeZoneIdentifier() {
    // A known zone is kept for the process; TZ, which is what tests and users change, is read
    // at every call. An unknown one answers GMT and is asked again, but not before the retry
    // interval: detection may scan the whole zoneinfo folder, and every TimeZone::current()
    // comes here.
    HostZoneState& state = hostZoneState();
    std::lock_guard lock(state.mutex);
    if (state.known) {
        return *state.known;
    }
    const auto now = state.now ? state.now() : std::chrono::steady_clock::now();
    // Example: if detection fails at t=0s, a call at t=30s answers "GMT" without detecting, and a
    // call at t=60s detects again.
    if (state.lastUnknownAt && now - *state.lastUnknownAt < hostTimeZoneRetryInterval) {
        return "GMT";
    }
    std::optional<std::string> detected = state.detector ? state.detector() : detectHostZone();
    if (!detected) {
        state.lastUnknownAt = now;
        return "GMT";
    }
    state.known = std::move(detected);
    return *state.known;
}

bool isKnownTimeZone(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icusupport::toUnicodeString(identifier)));
    // For an unrecognised identifier, createTimeZone gives ICU's unknown zone rather than null, so
    // the comparison is what rejects it.
    return zone != nullptr && *zone != icu::TimeZone::getUnknown();
}

} // namespace

std::optional<std::string> localeIdentifierFromEnvironmentValue(std::string_view value) {
    // language[_territory][.codeset][@modifier]
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || !std::all_of(value.begin(), value.end(), isIdentifierCharacter)) {
        return std::nullopt;
    }
    // Handled before ICU, so both names map to the fixed POSIX identifier.
    if (value == "C" || value == "POSIX") {
        return std::string(posixLocaleIdentifier);
    }
    std::string identifier = canonicalLocaleIdentifier(std::string(value));
    std::array<char, ULOC_LANG_CAPACITY> language{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(identifier.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    // Canonicalisation failed, or the result has no language subtag; either way there is no usable
    // locale.
    if (identifier.empty() || U_FAILURE(status) || language[0] == '\0') {
        return std::nullopt;
    }
    return identifier;
}

std::optional<std::string> languageTagFromEnvironmentValue(std::string_view value) {
    std::optional<std::string> identifier = localeIdentifierFromEnvironmentValue(value);
    if (!identifier) {
        return std::nullopt;
    }
    // The POSIX identifier has no BCP 47 form of its own, so it is reported as "en-US".
    if (*identifier == posixLocaleIdentifier) {
        return "en-US";
    }
    UErrorCode status = U_ZERO_ERROR;
    std::array<char, ULOC_LANG_CAPACITY> language{};
    std::array<char, ULOC_SCRIPT_CAPACITY> script{};
    uloc_getLanguage(identifier->c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    uloc_getScript(identifier->c_str(), script.data(), static_cast<int32_t>(script.size()), &status);
    const std::string_view languageCode(language.data());
    // The same status carries through both lookups, so a failure in either one skips this branch.
    if (U_SUCCESS(status) && script[0] == '\0' && (languageCode == "zh" || languageCode == "yue")) {
        // The platform names the script of Chinese ("zh-Hans-CN", "zh-Hant-HK"); the
        // region decides which one when the value does not say.
        std::array<char, ULOC_FULLNAME_CAPACITY> likely{};
        // The likely subtags supply the script from the region: "zh_TW" gives "zh_Hant_TW" and
        // "zh_CN" gives "zh_Hans_CN". A value with no region, such as "zh", gets "zh_Hans".
        uloc_addLikelySubtags(identifier->c_str(), likely.data(), static_cast<int32_t>(likely.size()), &status);
        uloc_getScript(likely.data(), script.data(), static_cast<int32_t>(script.size()), &status);
        std::array<char, ULOC_COUNTRY_CAPACITY> region{};
        uloc_getCountry(identifier->c_str(), region.data(), static_cast<int32_t>(region.size()), &status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        // Rebuilt from language, script and the original region only; any variant or keyword in
        // the identifier is dropped.
        std::string withScript = std::string(languageCode) + "_" + script.data();
        if (region[0] != '\0') {
            withScript += std::string("_") + region.data();
        }
        identifier = withScript;
    }
    std::array<char, ULOC_FULLNAME_CAPACITY> tag{};
    // Cleared because the lookups above may have left a warning that would mislead the check
    // below.
    status = U_ZERO_ERROR;
    // The false argument selects ICU's lenient conversion instead of failing on subtags that are
    // not well-formed BCP 47.
    uloc_toLanguageTag(identifier->c_str(), tag.data(), static_cast<int32_t>(tag.size()), false, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || tag[0] == '\0') {
        return std::nullopt;
    }
    return std::string(tag.data());
}

std::string currentLocaleIdentifier() {
    if (auto pinned = currentOverride().localeIdentifier) {
        return *pinned;
    }
    // Any value localeIdentifierFromEnvironmentValue rejects falls back to the POSIX identifier,
    // the same as no value at all.
    return localeIdentifierFromEnvironmentValue(localeEnvironmentValue()).value_or(std::string(posixLocaleIdentifier));
}

std::string currentTimeZoneIdentifier() {
    if (auto pinned = currentOverride().timeZoneIdentifier) {
        return *pinned;
    }
    std::string_view value = environmentValue("TZ");
    // ":Europe/Berlin" becomes "Europe/Berlin".
    if (!value.empty() && value.front() == ':') {
        value.remove_prefix(1);
    }
    // Only absolute paths are trimmed: "/usr/share/zoneinfo/Europe/Berlin" becomes
    // "Europe/Berlin". A relative value containing "zoneinfo/" is kept as it is.
    if (const auto folder = value.find("zoneinfo/"); value.starts_with('/') && folder != std::string_view::npos) {
        value.remove_prefix(folder + std::string_view("zoneinfo/").size());
    }
    // An unset TZ, an empty TZ and a bare ":" all reach the system's zone.
    if (value.empty()) {
        return hostTimeZoneIdentifier();
    }
    const std::string identifier(value);
    return isKnownTimeZone(identifier) ? identifier : std::string("GMT");
}

std::vector<std::string> preferredLanguages() {
    if (auto pinned = currentOverride().preferredLanguages) {
        return *pinned;
    }
    std::vector<std::string> languages;
    // Drops values that cannot be converted, and keeps only the first occurrence of a duplicate
    // tag, so the user's order is preserved.
    const auto append = [&languages](std::string_view value) {
        if (auto tag = languageTagFromEnvironmentValue(value);
            tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
            languages.push_back(*tag);
        }
    };
    std::string_view list = environmentValue("LANGUAGE");
    // Example: LANGUAGE="zh_CN::zh:en_US" gives "zh-Hans-CN", "zh-Hans" and "en-US". The empty
    // entry between the two colons yields no tag.
    while (!list.empty()) {
        const auto colon = list.find(':');
        append(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    // The locale variables are consulted only when LANGUAGE is unset or produced no usable tag.
    if (languages.empty()) {
        append(localeEnvironmentValue());
    }
    if (languages.empty()) {
        languages.emplace_back("en-US");
    }
    return languages;
}

ScopedLocaleOverride::ScopedLocaleOverride(LocaleOverride values) {
    std::lock_guard lock(overrideMutex);
    // The whole previous override is saved. Only the fields given are then replaced, so an unset
    // field keeps the enclosing scope's value.
    previous_ = activeOverride;
    if (values.localeIdentifier) {
        activeOverride.localeIdentifier = std::move(values.localeIdentifier);
    }
    if (values.timeZoneIdentifier) {
        activeOverride.timeZoneIdentifier = std::move(values.timeZoneIdentifier);
    }
    if (values.preferredLanguages) {
        activeOverride.preferredLanguages = std::move(values.preferredLanguages);
    }
}

ScopedLocaleOverride::ScopedLocaleOverride(std::string localeIdentifier, std::string timeZoneIdentifier,
                                           std::vector<std::string> preferredLanguages)
    : ScopedLocaleOverride(LocaleOverride{std::move(localeIdentifier), std::move(timeZoneIdentifier),
                                          std::move(preferredLanguages)}) {}

ScopedLocaleOverride::~ScopedLocaleOverride() {
    std::lock_guard lock(overrideMutex);
    // Restores the state saved at construction, including fields this scope never changed.
    activeOverride = std::move(previous_);
}

void setHostTimeZoneDetectionForTesting(HostTimeZoneDetector detector, SteadyNow now) {
    HostZoneState& state = hostZoneState();
    std::lock_guard lock(state.mutex);
    state.detector = std::move(detector);
    state.now = std::move(now);
    // The cache is cleared, so the next call detects again through the new hooks.
    state.known.reset();
    state.lastUnknownAt.reset();
}

} // namespace brinkvault::platform
