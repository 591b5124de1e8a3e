#pragma once
// The interface-test scenario a program derives from its launch arguments and environment:
// whether to reset its state and how to treat onboarding.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brinkvault {

enum class QuotaUITestOnboardingMode { automatic, show, skip };

std::string_view toString(QuotaUITestOnboardingMode mode);
// Exactly "automatic", "show" or "skip".
bool fromString(std::string_view text, QuotaUITestOnboardingMode& mode);

struct QuotaUITestScenario {
    QuotaUITestOnboardingMode onboardingMode = QuotaUITestOnboardingMode::automatic;
    bool shouldResetState = false;

    // resolve() of the launch snapshot's arguments and environment.
    static QuotaUITestScenario current();

    // Reset: BRINKVAULT_UI_RESET_STATE is true ("1", "true", "yes", "on" after trimming and
    // lowercasing), or the argument "--ui-reset-state" is present. Onboarding: the flag
    // arguments first, then BRINKVAULT_UI_ONBOARDING when the environment holds it, else
    // the value of "--ui-onboarding". Never fails.
    static QuotaUITestScenario resolve(const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment);
};

} // namespace brinkvault
