#pragma once
// One typed value of a record field: text, 64-bit integer, double, date (full
// precision), bytes, a reference to another record, or a list of one of these.
// Lists hold values of a single kind and never other lists; the server refuses
// anything else with invalidArguments.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault::platform::cloudkit {

struct Reference {
    enum class Action { none = 0, deleteSelf = 1 };

    RecordID recordID;
    Action action = Action::none;

    bool operator==(const Reference&) const = default;
};

class FieldValue {
public:
    enum class Kind { text, int64, doubleValue, date, bytes, reference, list };

    FieldValue(std::string text) : value_(std::move(text)) {}
    FieldValue(std::string_view text) : value_(std::string(text)) {}
    FieldValue(const char* text) : value_(std::string(text)) {}
    // Every integer type becomes a 64-bit integer; a flag is stored as 0 or 1 by the
    // caller, so bool is refused rather than converted silently.
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    FieldValue(Integer number) : value_(static_cast<std::int64_t>(number)) {}
    FieldValue(bool) = delete;
    FieldValue(double number) : value_(number) {}
    FieldValue(Date date) : value_(date) {}
    FieldValue(Data bytes) : value_(std::move(bytes)) {}
    FieldValue(Reference reference) : value_(std::move(reference)) {}
    FieldValue(std::vector<FieldValue> list) : value_(std::move(list)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The value when it is of that kind, else null.
    const std::string* asText() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* asInt64() const { return std::get_if<std::int64_t>(&value_); }
    const double* asDouble() const { return std::get_if<double>(&value_); }
    const Date* asDate() const { return std::get_if<Date>(&value_); }
    const Data* asBytes() const { return std::get_if<Data>(&value_); }
    const Reference* asReference() const { return std::get_if<Reference>(&value_); }
    const std::vector<FieldValue>* asList() const { return std::get_if<std::vector<FieldValue>>(&value_); }

    // The value as a number when it is an integer or a double.
    bool isNumber() const { return kind() == Kind::int64 || kind() == Kind::doubleValue; }

    bool operator==(const FieldValue& other) const { return value_ == other.value_; }

    // A short text for logs and messages (bytes as their count, lists element-wise).
    std::string debugDescription() const;

private:
    std::variant<std::string, std::int64_t, double, Date, Data, Reference, std::vector<FieldValue>> value_;
};

std::string toString(FieldValue::Kind kind);

} // namespace brinkvault::platform::cloudkit
