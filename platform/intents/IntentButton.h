#pragma once
// Buttons that run an App Intent when pressed: the view layer keeps the intent as the
// button's action, and the host finds it again under the pressed point.

#include <memory>

#include "platform/intents/AppIntent.h"
#include "platform/ui/Controls.h"

namespace brinkvault::platform::intents {

class IntentButtonAction final : public ui::ButtonAction {
public:
    explicit IntentButtonAction(std::unique_ptr<AppIntent> intent) : intent_(std::move(intent)) {}

    const AppIntent& intent() const { return *intent_; }
    std::string describe() const override;

private:
    std::unique_ptr<AppIntent> intent_;
};

// A button that runs a copy of `intent`.
ui::View Button(const AppIntent& intent, ui::View label);

} // namespace brinkvault::platform::intents
