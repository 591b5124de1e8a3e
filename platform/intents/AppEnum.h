#pragma once
// App enumerations: a type display name, and per case a raw value and a display title.
// A type takes part by specialising AppEnumTraits<E> with
//     static constexpr std::string_view typeDisplayName = "…";
//     static const std::vector<AppEnumCase<E>>& cases();   // declaration order
// Raw values are texts, or integers where the enumeration says so.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/JSON.h"
#include "platform/intents/LocalizedStringResource.h"

namespace brinkvault::platform::intents {

using AppEnumRawValue = std::variant<std::string, std::int64_t>;

template <typename E>
struct AppEnumCase {
    E value;
    AppEnumRawValue rawValue;
    LocalizedStringResource title;
};

template <typename E>
struct AppEnumTraits;

template <typename E>
concept AppEnumType = requires {
    { AppEnumTraits<E>::typeDisplayName } -> std::convertible_to<std::string_view>;
    { AppEnumTraits<E>::cases() } -> std::convertible_to<const std::vector<AppEnumCase<E>>&>;
};

template <AppEnumType E>
const AppEnumCase<E>& appEnumCase(E value) {
    for (const auto& entry : AppEnumTraits<E>::cases()) {
        if (entry.value == value) return entry;
    }
    return AppEnumTraits<E>::cases().front();
}

template <AppEnumType E>
AppEnumRawValue rawValue(E value) {
    return appEnumCase(value).rawValue;
}

// The case with exactly this raw value (case-sensitive); none for anything else.
template <AppEnumType E>
std::optional<E> fromRawValue(const AppEnumRawValue& raw) {
    for (const auto& entry : AppEnumTraits<E>::cases()) {
        if (entry.rawValue == raw) return entry.value;
    }
    return std::nullopt;
}

inline JSONValue rawValueJSON(const AppEnumRawValue& raw) {
    if (const auto* text = std::get_if<std::string>(&raw)) return *text;
    return std::get<std::int64_t>(raw);
}

inline std::optional<AppEnumRawValue> rawValueFromJSON(const JSONValue& json) {
    if (json.is_string()) return AppEnumRawValue(json.get<std::string>());
    if (json.is_number_integer()) return AppEnumRawValue(json.get<std::int64_t>());
    return std::nullopt;
}

} // namespace brinkvault::platform::intents
