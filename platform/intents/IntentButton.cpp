/*
 * Wraps a copy of the intent in a shared button action, whose describe() gives the intent's type
 * name followed by its set parameters as JSON text.
 */
#include "platform/intents/IntentButton.h"

namespace brinkvault::platform::intents {

std::string IntentButtonAction::describe() const {
    return intent_->typeName() + intent_->parameterValuesJSON().dump();
}

ui::View Button(const AppIntent& intent, ui::View label) {
    return ui::Button(std::make_shared<const IntentButtonAction>(intent.clone()), std::move(label));
}

} // namespace brinkvault::platform::intents
