#pragma once
// The user's locale, time zone and preferred languages, taken from the environment
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, TZ) at every call, with a process-wide
// override for tests. Thread-safe; the override wins over the environment.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinkvault::platform {

// The locale of the "C" and "POSIX" environments, and of fixed machine-readable formats.
inline constexpr std::string_view posixLocaleIdentifier = "en_US_POSIX";

// An ICU locale identifier such as "en_US", "zh_CN" or "en_US_POSIX": the first
// non-empty of LC_ALL, LC_MESSAGES, LANG with codeset and modifier removed
// ("zh_CN.UTF-8" gives "zh_CN"); "C", "POSIX", nothing set or an unusable value give
// "en_US_POSIX".
std::string currentLocaleIdentifier();

// An Olson identifier such as "Europe/Berlin": TZ (a leading ":" and a
// ".../zoneinfo/" prefix are dropped) when ICU knows it, "GMT" for a TZ ICU does not
// know (the C library reads such a value as UTC), the system's zone when TZ is unset
// or empty. The system's zone is detected once and kept; while it cannot be told
// (/etc/localtime unreadable) the answer is "GMT" and detection is tried again at most
// once per hostTimeZoneRetryInterval.
std::string currentTimeZoneIdentifier();

inline constexpr std::chrono::seconds hostTimeZoneRetryInterval{60};

// BCP 47 tags in the user's order, as the platform reports them ("zh-Hans-CN",
// "en-US", "en"): every entry of the colon-separated LANGUAGE, else the locale of
// currentLocaleIdentifier(). Chinese tags always carry their script. Never empty
// unless a test pins an empty list.
std::vector<std::string> preferredLanguages();

// The conversions above, exposed so they can be checked on their own.
// "de_DE.UTF-8@euro" → "de_DE"; "zh-Hans-CN" → "zh_Hans_CN"; "C" → "en_US_POSIX";
// blank or malformed → no value.
std::optional<std::string> localeIdentifierFromEnvironmentValue(std::string_view value);
// "zh_CN.UTF-8" → "zh-Hans-CN"; "zh_TW" → "zh-Hant-TW"; "en_US" → "en-US";
// "C" → "en-US"; blank or malformed → no value.
std::optional<std::string> languageTagFromEnvironmentValue(std::string_view value);

// What a test pins; an empty field leaves that value to the enclosing override or
// the environment.
struct LocaleOverride {
    std::optional<std::string> localeIdentifier{};
    std::optional<std::string> timeZoneIdentifier{};
    std::optional<std::vector<std::string>> preferredLanguages{};
};

// Installs an override for the whole process for the lifetime of the scope and puts
// the previous one back afterwards. Scopes nest; destroy them in reverse order.
class ScopedLocaleOverride {
public:
    explicit ScopedLocaleOverride(LocaleOverride values);
    ScopedLocaleOverride(std::string localeIdentifier, std::string timeZoneIdentifier,
                         std::vector<std::string> preferredLanguages);
    ~ScopedLocaleOverride();
    ScopedLocaleOverride(const ScopedLocaleOverride&) = delete;
    ScopedLocaleOverride& operator=(const ScopedLocaleOverride&) = delete;

private:
    LocaleOverride previous_;
};

// Test hook, process-wide: `detector` stands in for the system's zone detection (an
// identifier, or none when the zone cannot be told) and `now` for the steady clock that
// spaces its retries. Installing forgets what was detected; empty functions put the
// system's back.
using HostTimeZoneDetector = std::function<std::optional<std::string>()>;
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
void setHostTimeZoneDetectionForTesting(HostTimeZoneDetector detector, SteadyNow now);

} // namespace brinkvault::platform
