#pragma once
// App intents: configuration intents that a widget is set up with, and intents that a
// widget button runs. Intents are values; clone() copies every parameter.

#include <memory>
#include <string>
#include <vector>

#include "platform/intents/IntentParameter.h"
#include "platform/intents/LocalizedStringResource.h"

namespace brinkvault::platform::intents {

// What perform() hands back; the widgets' intents return the empty result.
struct IntentResult {
    std::optional<std::string> value;
};

class AppIntent {
public:
    virtual ~AppIntent() = default;

    virtual std::string typeName() const = 0;
    virtual LocalizedStringResource title() const = 0;
    virtual std::unique_ptr<AppIntent> clone() const = 0;

    // Every parameter in declaration order; the pointers are valid while the intent lives.
    virtual std::vector<AnyIntentParameter*> parameters() = 0;
    std::vector<const AnyIntentParameter*> parameters() const;

    AnyIntentParameter* parameter(std::string_view name);
    // The parameter of that name; an unknown name throws IntentParameterError naming the
    // parameters the intent has, so a mistyped name can be put right.
    AnyIntentParameter& requiredParameter(std::string_view name);

    // Runs the intent. Configuration intents do nothing.
    virtual IntentResult perform() { return {}; }

    // {"name": value, …} of the parameters that are set.
    JSONValue parameterValuesJSON() const;
    // Sets each named parameter; an unknown name or a bad value throws IntentParameterError.
    void setParameterValuesJSON(const JSONValue& values);
};

// Marks the intents a widget is configured with.
class WidgetConfigurationIntent : public AppIntent {};

// Gives an intent type its name and its copy; `Derived::intentTypeName` and
// `Derived::intentTitle()` are static members of the derived type.
template <typename Derived, typename Base = AppIntent>
class AppIntentBase : public Base {
public:
    std::string typeName() const override { return Derived::intentTypeName; }
    LocalizedStringResource title() const override { return Derived::intentTitle(); }
    std::unique_ptr<AppIntent> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// A ready-made configuration offered in the widget gallery.
template <typename Intent>
struct AppIntentRecommendation {
    Intent intent;
    LocalizedStringResource description;
};

} // namespace brinkvault::platform::intents
