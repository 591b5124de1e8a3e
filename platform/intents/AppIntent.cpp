/*
 * Finds an intent's parameters by name and moves their values to and from a JSON object keyed by
 * parameter name. The const parameters() reuses the mutable overload. The setter routes every key
 * through requiredParameter, so an unknown key throws with the known names listed.
 */
#include "platform/intents/AppIntent.h"

namespace brinkvault::platform::intents {

std::vector<const AnyIntentParameter*> AppIntent::parameters() const {
    // Calling through a mutable pointer picks the non-const overload; callers only get const
    // pointers back.
    auto* mutableSelf = const_cast<AppIntent*>(this);
    std::vector<const AnyIntentParameter*> result;
    for (auto* parameter : mutableSelf->parameters()) result.push_back(parameter);
    return result;
}

AnyIntentParameter* AppIntent::parameter(std::string_view name) {
    for (auto* parameter : parameters()) {
        if (parameter->name() == name) return parameter;
    }
    return nullptr;
}

AnyIntentParameter& AppIntent::requiredParameter(std::string_view name) {
    if (auto* found = parameter(name)) return *found;
    std::string known;
    for (const auto* candidate : parameters()) known += (known.empty() ? "" : ", ") + candidate->name();
    throw IntentParameterError(typeName() + " has no parameter \"" + std::string(name) + "\" (" +
                               (known.empty() ? "it has none" : "its parameters: " + known) + ")");
}

JSONValue AppIntent::parameterValuesJSON() const {
    JSONValue values = JSONValue::object();
    for (const auto* parameter : parameters()) {
        // Parameters without a value are left out rather than written as null.
        if (parameter->hasValue()) values[parameter->name()] = parameter->valueJSON();
    }
    return values;
}

void AppIntent::setParameterValuesJSON(const JSONValue& values) {
    if (!values.is_object()) throw IntentParameterError("parameter values must be a JSON object");
    // Keys applied before an unknown one stay set when it throws.
    for (const auto& [name, value] : values.items()) {
        requiredParameter(name).setValueJSON(value);
    }
}

} // namespace brinkvault::platform::intents
