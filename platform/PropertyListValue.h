#pragma once
// A property-list value (text, integer, real, Boolean, date, bytes, array, dictionary),
// as user-defaults suites and the bundle's information property list hold them, with
// reading and writing of the XML property-list form.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Data.h"
#include "platform/Date.h"

namespace brinkvault::platform {

class PropertyListValue;
using PropertyListArray = std::vector<PropertyListValue>;
using PropertyListDictionary = std::map<std::string, PropertyListValue>;

class PropertyListValue {
public:
    enum class Kind { string, integer, real, boolean, date, data, array, dictionary };

    PropertyListValue() : storage_(std::string()) {}
    PropertyListValue(std::string text) : storage_(std::move(text)) {}
    PropertyListValue(const char* text) : storage_(std::string(text)) {}
    PropertyListValue(bool value) : storage_(value) {}
    PropertyListValue(double value) : storage_(value) {}
    PropertyListValue(Date value) : storage_(value) {}
    PropertyListValue(Data value) : storage_(std::move(value)) {}
    PropertyListValue(PropertyListArray value) : storage_(std::move(value)) {}
    PropertyListValue(PropertyListDictionary value) : storage_(std::move(value)) {}
    // Any integer type except bool; unsigned values above the 64-bit signed range saturate.
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    PropertyListValue(Integer value) : storage_(saturated(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    // The value when it is of exactly that kind, else nullptr; no conversion happens here.
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const bool* asBoolean() const { return std::get_if<bool>(&storage_); }
    const Date* asDate() const { return std::get_if<Date>(&storage_); }
    const Data* asData() const { return std::get_if<Data>(&storage_); }
    const PropertyListArray* asArray() const { return std::get_if<PropertyListArray>(&storage_); }
    const PropertyListDictionary* asDictionary() const { return std::get_if<PropertyListDictionary>(&storage_); }

    std::string* asString() { return std::get_if<std::string>(&storage_); }
    PropertyListArray* asArray() { return std::get_if<PropertyListArray>(&storage_); }
    PropertyListDictionary* asDictionary() { return std::get_if<PropertyListDictionary>(&storage_); }

    // Same kind and same value; reals compare as doubles (NaN equals nothing).
    bool operator==(const PropertyListValue& other) const { return storage_ == other.storage_; }

private:
    template <std::integral Integer>
    static std::int64_t saturated(Integer value) {
        if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(std::int64_t)) {
            constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return static_cast<std::uint64_t>(value) > largest ? std::numeric_limits<std::int64_t>::max()
                                                              : static_cast<std::int64_t>(value);
        } else {
            return static_cast<std::int64_t>(value);
        }
    }

    std::variant<std::string, std::int64_t, double, bool, Date, Data, PropertyListArray, PropertyListDictionary>
        storage_;
};

// Reading and writing whole property lists through libplist.
namespace PropertyList {

// XML form (the library's binary writer mangles dates, so we never write binary). What
// the form cannot carry is adapted, never refused: text (keys too) ends at
// its first NUL, and dates keep whole seconds (floored) within the range the library
// holds, 2^31 s either side of 2001 (1932-12-13 … 2069-01-19), clamped beyond.
// `representable` applies exactly these adaptations, so a value compared with what a
// later parse returns can be adapted first.
Data xmlData(const PropertyListValue& value);
PropertyListValue representable(const PropertyListValue& value);
PropertyListDictionary representable(const PropertyListDictionary& dictionary);

// Parses the XML or binary form; no value for bytes that are not a property list, are
// larger than the parser accepts or nest deeper than 512 levels. Unknown node kinds (such
// as keyed-archive identifiers) are left out.
std::optional<PropertyListValue> parse(const Data& bytes);

} // namespace PropertyList

} // namespace brinkvault::platform
