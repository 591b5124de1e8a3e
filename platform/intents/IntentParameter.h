/*
 * Typed intent parameters that the host reads and writes as JSON through the type-independent
 * AnyIntentParameter face. Values go out through parameter_detail::toJSON and come back through
 * fromJSON, which use an AppEnum's raw value for enum types and the generic JSON coder for
 * everything else. optionsJSON offers the host a choice list: every case for an enum, or what the
 * dynamic options provider returns for other types. The provider is held as a shared_ptr to const,
 * so copies of a parameter share one provider while each keeps its own value.
 */
#pragma once
// Intent parameters: an optional value with its title and, for text parameters, a
// provider of dynamic options. Parameters are values: copying an intent copies them,
// so clearing a copy never changes the original.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSON.h"
#include "platform/intents/AppEnum.h"
#include "platform/intents/LocalizedStringResource.h"

namespace brinkvault::platform::intents {

// Every failure to turn JSON into a parameter value reaches callers as this type, with the
// parameter's name in the message.
class IntentParameterError : public Error {
public:
    using Error::Error;
};

// One choice a dynamic options provider offers.
template <typename T>
struct IntentItem {
    // Written out as "value" with toJSON, the same encoding setValueJSON reads back.
    T value;
    LocalizedStringResource title;
    // Emitted as "subtitle" only when set; an absent subtitle leaves the key out.
    std::optional<LocalizedStringResource> subtitle;
};

// A group of choices; a section without a title is written with no "title" key.
template <typename T>
struct IntentItemSection {
    std::optional<LocalizedStringResource> title;
    std::vector<IntentItem<T>> items;
};

template <typename T>
struct IntentItemCollection {
    std::vector<IntentItemSection<T>> sections;
};

// Supplies the choices of a parameter when the host asks (on a thread of its own).
template <typename T>
class DynamicOptionsProvider {
public:
    virtual ~DynamicOptionsProvider() = default;
    // Called afresh on every optionsJSON call; nothing caches its result.
    virtual IntentItemCollection<T> results() const = 0;
    // The base offers no default; providers override this to name one.
    virtual std::optional<T> defaultResult() const { return std::nullopt; }
};

// Only stored and handed back by controlStyle(); nothing here acts on it.
enum class IntentParameterControlStyle { automatic, stepper };

// The type-independent face of a parameter, for the host.
class AnyIntentParameter {
public:
    virtual ~AnyIntentParameter() = default;

    virtual const std::string& name() const = 0;
    virtual const LocalizedStringResource& title() const = 0;
    virtual bool hasValue() const = 0;
    virtual void clear() = 0;
    virtual JSONValue valueJSON() const = 0;          // null when unset
    virtual void setValueJSON(const JSONValue& json) = 0; // throws IntentParameterError
    virtual JSONValue optionsJSON() const = 0;        // {"sections":[…]} or null when fixed
    virtual std::string valueTypeName() const = 0;
};

namespace parameter_detail {

// Enums are written as their raw value, so the host sees the same value that fromJSON accepts.
template <typename T>
JSONValue toJSON(const T& value) {
    if constexpr (AppEnumType<T>) {
        return rawValueJSON(rawValue(value));
    } else {
        return encodeJSONValue(value, JSONCodingSettings{});
    }
}

// Enum JSON that is not a raw value, or a raw value with no case, throws; for a parameter "mode"
// given 7 the message is "\"mode\" has no case 7". Decoding errors of other types are rethrown as
// IntentParameterError, so callers catch one type.
template <typename T>
T fromJSON(const JSONValue& json, const std::string& name) {
    if constexpr (AppEnumType<T>) {
        const auto raw = rawValueFromJSON(json);
        const auto value = raw ? fromRawValue<T>(*raw) : std::nullopt;
        if (!value) throw IntentParameterError("\"" + name + "\" has no case " + json.dump());
        return *value;
    } else {
        try {
            return decodeJSONValue<T>(json, JSONCodingSettings{});
        } catch (const DecodingError& error) {
            throw IntentParameterError("\"" + name + "\": " + error.description());
        }
    }
}

// bool is tested before is_integral because bool is an integral type; in the other order a Bool
// parameter would report "Int". Any type that is neither enum nor arithmetic reports "String".
template <typename T>
std::string typeName() {
    if constexpr (AppEnumType<T>) return std::string(AppEnumTraits<T>::typeDisplayName);
    else if constexpr (std::is_same_v<T, bool>) return "Bool";
    else if constexpr (std::is_integral_v<T>) return "Int";
    else if constexpr (std::is_floating_point_v<T>) return "Double";
    else return "String";
}

} // namespace parameter_detail

template <typename T>
class IntentParameter final : public AnyIntentParameter {
public:
    // With no provider, a non-enum parameter reports null options, which the host reads as a fixed
    // value.
    IntentParameter(std::string name, LocalizedStringResource title,
                    std::shared_ptr<const DynamicOptionsProvider<T>> optionsProvider = nullptr,
                    IntentParameterControlStyle controlStyle = IntentParameterControlStyle::automatic)
        : name_(std::move(name)), title_(std::move(title)), optionsProvider_(std::move(optionsProvider)),
          controlStyle_(controlStyle) {}

    // Public so intent code can read and set it directly; an empty optional means the parameter is
    // unset.
    std::optional<T> value;

    // Lets an intent write `param = value` or `param = std::nullopt` and chain on the returned
    // reference.
    IntentParameter& operator=(std::optional<T> newValue) {
        value = std::move(newValue);
        return *this;
    }

    const std::string& name() const override { return name_; }
    const LocalizedStringResource& title() const override { return title_; }
    bool hasValue() const override { return value.has_value(); }
    void clear() override { value.reset(); }
    IntentParameterControlStyle controlStyle() const { return controlStyle_; }
    const std::shared_ptr<const DynamicOptionsProvider<T>>& optionsProvider() const { return optionsProvider_; }

    // An unset value yields a default JSONValue, the null that setValueJSON reads as clearing.
    JSONValue valueJSON() const override { return value ? parameter_detail::toJSON(*value) : JSONValue(); }

    // A failed conversion throws before the assignment, so a bad value leaves the earlier value in
    // place.
    void setValueJSON(const JSONValue& json) override {
        if (json.is_null()) {
            value.reset();
            return;
        }
        // fromJSON gets the parameter's name only to build the error message.
        value = parameter_detail::fromJSON<T>(json, name_);
    }

    std::string valueTypeName() const override { return parameter_detail::typeName<T>(); }

    // Result shape: {"sections":[{"title"?, "items":[{"value","title","subtitle"?}, …]}, …]}.
    JSONValue optionsJSON() const override {
        // Enum parameters ignore any provider and list each case, in the order cases() gives them,
        // in one section without a title.
        if constexpr (AppEnumType<T>) {
            JSONValue items = JSONValue::array();
            for (const auto& entry : AppEnumTraits<T>::cases()) {
                items.push_back({{"value", rawValueJSON(entry.rawValue)}, {"title", entry.title.resolved()}});
            }
            return JSONValue{{"sections", JSONValue::array({JSONValue{{"items", items}}})}};
        } else {
            // A null JSON value here tells the host the parameter has no options list.
            if (!optionsProvider_) return nullptr;
            JSONValue sections = JSONValue::array();
            // results() runs on the calling thread, which is the host's own thread per the
            // provider's contract.
            for (const auto& section : optionsProvider_->results().sections) {
                JSONValue items = JSONValue::array();
                for (const auto& item : section.items) {
                    JSONValue entry{{"value", parameter_detail::toJSON(item.value)}, {"title", item.title.resolved()}};
                    if (item.subtitle) entry["subtitle"] = item.subtitle->resolved();
                    items.push_back(std::move(entry));
                }
                // Starting from an explicit object keeps the section an object even when it has no
                // title.
                JSONValue sectionJSON = JSONValue::object();
                if (section.title) sectionJSON["title"] = section.title->resolved();
                sectionJSON["items"] = std::move(items);
                sections.push_back(std::move(sectionJSON));
            }
            return JSONValue{{"sections", sections}};
        }
    }

private:
    // Also used as the key that AppIntent's name lookups match against.
    std::string name_;
    LocalizedStringResource title_;
    std::shared_ptr<const DynamicOptionsProvider<T>> optionsProvider_;
    IntentParameterControlStyle controlStyle_;
};

} // namespace brinkvault::platform::intents
