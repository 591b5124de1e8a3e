/*
 * Turns launch arguments and environment variables into an interface-test scenario. Reset is
 * wanted when the reset variable reads as true or the reset flag appears among the arguments.
 * Onboarding takes the first source that exists, in a fixed order: show flags, skip flags, the
 * onboarding variable, then the named argument. A source whose text is not recognised gives
 * automatic rather than falling through to the next one. The string conversions map the three
 * modes to and from their names.
 */
#include "core/QuotaUITestScenario.h"

#include <algorithm>
#include <optional>

#include "core/QuotaProcessLaunchSnapshot.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

bool contains(const std::vector<std::string>& arguments, std::string_view wanted) {
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

std::optional<std::string> environmentValue(const std::map<std::string, std::string>& environment,
                                            const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// "N=value" anywhere wins (an empty value included); else the argument after a bare "N".
std::optional<std::string> namedValue(const std::vector<std::string>& arguments, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    for (const std::string& argument : arguments) {
        // The "=" form is checked before the bare form: with "--ui-onboarding", "show" and
        // "--ui-onboarding=skip" all present, the value is "skip".
        if (argument.starts_with(prefix)) return argument.substr(prefix.size());
    }
    const auto bare = std::find(arguments.begin(), arguments.end(), name);
    // A bare name given as the last argument has nothing after it, so it gives none.
    if (bare == arguments.end() || std::next(bare) == arguments.end()) return std::nullopt;
    return *std::next(bare);
}

std::string normalized(std::string_view text) { return platform::lowercased(platform::trimmed(text)); }

bool truth(const std::optional<std::string>& text) {
    if (!text) return false;
    const std::string value = normalized(*text);
    // Any other text, such as "0", "false" or "enabled", reads as false.
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

QuotaUITestOnboardingMode onboardingModeOf(const std::optional<std::string>& text) {
    if (!text) return QuotaUITestOnboardingMode::automatic;
    const std::string value = normalized(*text);
    if (value == "show" || value == "fresh") return QuotaUITestOnboardingMode::show;
    if (value == "skip" || value == "hide") return QuotaUITestOnboardingMode::skip;
    // Unrecognised text, including an empty value, falls back to automatic.
    return QuotaUITestOnboardingMode::automatic;
}

} // namespace

std::string_view toString(QuotaUITestOnboardingMode mode) {
    switch (mode) {
    case QuotaUITestOnboardingMode::show: return "show";
    case QuotaUITestOnboardingMode::skip: return "skip";
    // automatic breaks out of the switch, so the return after it also covers any value outside the
    // three enumerators.
    case QuotaUITestOnboardingMode::automatic: break;
    }
    return "automatic";
}

bool fromString(std::string_view text, QuotaUITestOnboardingMode& mode) {
    if (text == "automatic") {
        mode = QuotaUITestOnboardingMode::automatic;
    } else if (text == "show") {
        mode = QuotaUITestOnboardingMode::show;
    } else if (text == "skip") {
        mode = QuotaUITestOnboardingMode::skip;
    } else {
        return false;
    }
    return true;
}

QuotaUITestScenario QuotaUITestScenario::current() {
    return resolve(QuotaProcessLaunchSnapshot::arguments(), QuotaProcessLaunchSnapshot::environment());
}

QuotaUITestScenario QuotaUITestScenario::resolve(const std::vector<std::string>& arguments,
                                                 const std::map<std::string, std::string>& environment) {
    QuotaUITestScenario scenario;
    scenario.shouldResetState =
        truth(environmentValue(environment, "BRINKVAULT_UI_RESET_STATE")) || contains(arguments, "--ui-reset-state");

    // Show flags are tested before skip flags, so show wins when both are present.
    if (contains(arguments, "--ui-show-onboarding") || contains(arguments, "--ui-onboarding-show")) {
        scenario.onboardingMode = QuotaUITestOnboardingMode::show;
    } else if (contains(arguments, "--ui-skip-onboarding") || contains(arguments, "--ui-onboarding-skip")) {
        scenario.onboardingMode = QuotaUITestOnboardingMode::skip;
    } else if (const auto environmentMode = environmentValue(environment, "BRINKVAULT_UI_ONBOARDING")) {
        scenario.onboardingMode = onboardingModeOf(environmentMode);
    } else {
        scenario.onboardingMode = onboardingModeOf(namedValue(arguments, "--ui-onboarding"));
    }
    return scenario;
}

} // namespace brinkvault
