#pragma once
// Text raw values of the widget's App enumerations, read through their case tables so
// the table stays the one place that names a raw value.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/intents/AppEnum.h"

namespace brinkvault {

// The raw value of an enumeration whose raw values are texts.
template <platform::intents::AppEnumType E>
std::string_view textRawValue(E value) {
    return std::get<std::string>(platform::intents::appEnumCase(value).rawValue);
}

// The case whose text raw value is exactly `text` (case-sensitive); none for any other text.
template <platform::intents::AppEnumType E>
std::optional<E> fromTextRawValue(std::string_view text) {
    return platform::intents::fromRawValue<E>(platform::intents::AppEnumRawValue(std::string(text)));
}

} // namespace brinkvault
