#pragma once
// JSON coders in the platform's manner: one encoder configuration gives one byte form
// everywhere, and decoding is strict unless a field asks for leniency.
//
// A record takes part by declaring
//     void encode(platform::JSONEncodingContainer& container) const;
//     static Record decode(const platform::JSONDecodingContainer& container);
// An enumeration takes part through the ADL pair
//     std::string_view toString(Enum);  bool fromString(std::string_view, Enum&);
// Any other type can specialise platform::JSONCoder<T> (static encode / decode).
// Coders are plain values; encode and decode are const and may run on any thread.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Data.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/JSONObjectMap.h"
#include "platform/JSONTape.h"

namespace brinkvault::platform {

// The parsed tree; object keys keep the order they were written or read in.
using JSONValue = nlohmann::basic_json<JSONObjectMap>;

enum class DateCodingStrategy {
    deferredToDate,        // a number of seconds since 2001-01-01T00:00:00Z
    iso8601,               // "yyyy-MM-ddTHH:mm:ssZ"; a fraction is dropped on encode and refused on decode
    secondsSince1970,
    millisecondsSince1970,
};

class EncodingError : public Error {
public:
    EncodingError(std::string codingPath, std::string reason);
    const std::string& codingPath() const { return codingPath_; }

private:
    std::string codingPath_;
};

class DecodingError : public Error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, std::string codingPath, std::string reason);
    Kind kind() const { return kind_; }
    const std::string& codingPath() const { return codingPath_; }

private:
    Kind kind_;
    std::string codingPath_;
};

// Text that cannot be read as JSON, with what stopped the reading and where (1-based
// line, and column in bytes) so a message can point at it; its description is the
// decoding error's.
class JSONSyntaxError : public DecodingError {
public:
    enum class Problem {
        notJSON,          // the text breaks JSON's grammar
        numberOutOfRange, // a number too large in magnitude for a double
        nestedTooDeep,    // containers nested deeper than JSONDecoder::maximumDepth
    };

    JSONSyntaxError(Problem problem, std::string reason, std::size_t line, std::size_t column, bool endedEarly);
    Problem problem() const { return problem_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    // The text ended before its value was complete.
    bool endedEarly() const { return endedEarly_; }

private:
    Problem problem_;
    std::size_t line_;
    std::size_t column_;
    bool endedEarly_;
};

// What a coder hands down to every nested value.
struct JSONCodingSettings {
    DateCodingStrategy dateStrategy = DateCodingStrategy::deferredToDate;
};

// The chain of keys and indexes that leads to a value, for error texts.
struct JSONCodingPath {
    const JSONCodingPath* parent = nullptr;
    std::string_view key;
    std::int64_t index = -1;

    std::string text() const;
};

template <typename T>
struct JSONCoder;

namespace json_detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <typename T>
concept CodableEnum = std::is_enum_v<T> && requires(T value, std::string_view text) {
    { toString(value) } -> std::convertible_to<std::string_view>;
    { fromString(text, value) } -> std::same_as<bool>;
};

template <typename T>
concept HasCustomCoder = requires { &JSONCoder<T>::encode; };

} // namespace json_detail

class JSONEncodingContainer;
class JSONDecodingContainer;

template <typename T>
concept JSONRecord = requires(const T& value, JSONEncodingContainer& encoder, const JSONDecodingContainer& decoder) {
    value.encode(encoder);
    { T::decode(decoder) } -> std::same_as<T>;
};

// Builds the JSON tree of one value. Throws EncodingError for a non-finite number.
template <typename T>
JSONValue encodeJSONValue(const T& value, const JSONCodingSettings& settings, const JSONCodingPath& path = {});

// Reads one value from a JSON tree. Throws DecodingError.
template <typename T>
T decodeJSONValue(const JSONValue& json, const JSONCodingSettings& settings, const JSONCodingPath& path = {});

// Reads one value from a node of a tape, with the same result, or the same error, as
// from the tree the tree parser makes of the same text.
template <typename T>
T decodeJSONValue(const JSONTape& tape, std::uint32_t node, const JSONCodingSettings& settings,
                  const JSONCodingPath& path = {});

// The keyed container of one object being encoded.
class JSONEncodingContainer {
public:
    JSONEncodingContainer(JSONValue& object, const JSONCodingSettings& settings, const JSONCodingPath& path)
        : object_(object), settings_(settings), path_(path) {}

    template <typename T>
    void encode(std::string_view key, const T& value) {
        const JSONCodingPath childPath{&path_, key};
        object_[std::string(key)] = encodeJSONValue(value, settings_, childPath);
    }

    // Absent values leave the key out; they are never written as null.
    template <typename T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }

    void encodeNull(std::string_view key) { object_[std::string(key)] = nullptr; }
    void encodeRaw(std::string_view key, JSONValue value) { object_[std::string(key)] = std::move(value); }

    const JSONCodingSettings& settings() const { return settings_; }
    const JSONCodingPath& codingPath() const { return path_; }

private:
    JSONValue& object_;
    const JSONCodingSettings& settings_;
    const JSONCodingPath& path_;
};

// The keyed container of one object being decoded: an object of a tree, or of a tape
// (as JSONDecoder::decode reads documents). Both answer alike.
class JSONDecodingContainer {
public:
    JSONDecodingContainer(const JSONValue& object, const JSONCodingSettings& settings, const JSONCodingPath& path)
        : object_(&object), settings_(settings), path_(path) {}
    JSONDecodingContainer(const JSONTape& tape, std::uint32_t object, const JSONCodingSettings& settings,
                          const JSONCodingPath& path)
        : tape_(&tape), tapeObject_(object), settings_(settings), path_(path) {}

    // Required: a missing key or a null fails with keyNotFound / valueNotFound.
    template <typename T>
    T decode(std::string_view key) const {
        const JSONCodingPath childPath{&path_, key};
        if (tape_ != nullptr) {
            const std::uint32_t value = tape_->findMember(tapeObject_, key);
            if (value == JSONTape::npos) throwKeyNotFound(key);
            if (tape_->node(value).type == JSONTape::Type::null) throwValueNotFound(childPath);
            return decodeJSONValue<T>(*tape_, value, settings_, childPath);
        }
        const JSONValue* value = find(key);
        if (value == nullptr) throwKeyNotFound(key);
        if (value->is_null()) throwValueNotFound(childPath);
        return decodeJSONValue<T>(*value, settings_, childPath);
    }

    // Optional: a missing key and a null are both absent; a wrong type still fails.
    template <typename T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        if (tape_ != nullptr) {
            const std::uint32_t value = tape_->findMember(tapeObject_, key);
            if (value == JSONTape::npos || tape_->node(value).type == JSONTape::Type::null) return std::nullopt;
            const JSONCodingPath childPath{&path_, key};
            return decodeJSONValue<T>(*tape_, value, settings_, childPath);
        }
        const JSONValue* value = find(key);
        if (value == nullptr || value->is_null()) return std::nullopt;
        const JSONCodingPath childPath{&path_, key};
        return decodeJSONValue<T>(*value, settings_, childPath);
    }

    // Lenient: anything that does not decode as T is absent.
    template <typename T>
    std::optional<T> decodeLenient(std::string_view key) const {
        try {
            return decodeIfPresent<T>(key);
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }

    template <typename T>
    T decodeLenient(std::string_view key, T fallback) const {
        return decodeLenient<T>(key).value_or(std::move(fallback));
    }

    // True when the key is present, even with a null value.
    bool contains(std::string_view key) const;
    // The member's value as a tree (of a tape's object, made on demand and kept as long
    // as the container), nullptr when the key is missing.
    const JSONValue* find(std::string_view key) const;
    // The keys in the order they were first written, each once.
    std::vector<std::string> allKeys() const;

    // The whole object as a tree (of a tape's object, made on demand).
    const JSONValue& json() const;
    const JSONCodingSettings& settings() const { return settings_; }
    const JSONCodingPath& codingPath() const { return path_; }

private:
    [[noreturn]] void throwKeyNotFound(std::string_view key) const;
    [[noreturn]] static void throwValueNotFound(const JSONCodingPath& path);

    const JSONValue* object_ = nullptr;
    const JSONTape* tape_ = nullptr;
    std::uint32_t tapeObject_ = 0;
    const JSONCodingSettings& settings_;
    const JSONCodingPath& path_;
    // Trees made of a tape's values for find and json.
    mutable std::forward_list<JSONValue> trees_;
};

class JSONEncoder {
public:
    bool prettyPrinted = false;          // two-space indentation, "key" : value
    bool sortedKeys = false;             // code-point order; else declaration order
    bool withoutEscapingSlashes = false; // "/" is written "\/" unless set
    DateCodingStrategy dateEncodingStrategy = DateCodingStrategy::deferredToDate;

    template <typename T>
    Data encode(const T& value) const {
        return dataFromString(encodeToString(value));
    }

    template <typename T>
    std::string encodeToString(const T& value) const {
        return serialize(encodeJSONValue(value, JSONCodingSettings{dateEncodingStrategy}));
    }

    // Writes a tree in this encoder's byte form.
    std::string serialize(const JSONValue& value) const;
    // The same bytes, handed to the stream in pieces: a large tree is never held twice.
    void serialize(const JSONValue& value, std::ostream& stream) const;
};

class JSONDecoder {
public:
    DateCodingStrategy dateDecodingStrategy = DateCodingStrategy::deferredToDate;

    template <typename T>
    T decode(std::span<const std::uint8_t> bytes) const {
        return decode<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Reads the text through a tape, without a tree, unless T is the tree itself or the
    // tape leaves the text to the tree parser (every invalid text, so that the parser's
    // error is the one thrown); the value, or the error, is the same either way.
    template <typename T>
    T decode(std::string_view text) const {
        const JSONCodingSettings settings{dateDecodingStrategy};
        if constexpr (!std::is_same_v<T, JSONValue>) {
            const JSONTapeLease tape;
            if (tape->build(text)) return decodeJSONValue<T>(*tape, tape->root(), settings);
        }
        return decodeJSONValue<T>(parse(text), settings);
    }

    // Parses text into a tree; invalid JSON, a number beyond a double's range or nesting
    // deeper than 512 fails with JSONSyntaxError (dataCorrupted).
    static JSONValue parse(std::string_view text);
    static constexpr int maximumDepth = 512;
};

// Base64 as the platform writes bytes into JSON (standard alphabet, padded).
std::string base64Encode(std::span<const std::uint8_t> bytes);
// `ignoreUnknownCharacters` first drops every character outside the alphabet and "="
// (line breaks, spaces, a "data:" prefix's punctuation), as the platform's option of
// that name does; what remains must still be padded Base64.
enum class Base64Decoding { strict, ignoreUnknownCharacters };
std::optional<Data> base64Decode(std::string_view text, Base64Decoding mode = Base64Decoding::strict);

namespace json_detail {

[[noreturn]] void throwTypeMismatch(const JSONCodingPath& path, std::string_view expected, const JSONValue& found);
[[noreturn]] void throwTypeMismatch(const JSONCodingPath& path, std::string_view expected, const JSONTape::Node& found);
[[noreturn]] void throwDataCorrupted(const JSONCodingPath& path, std::string reason);
[[noreturn]] void throwNonFinite(const JSONCodingPath& path, double value);

JSONValue encodeDate(Date date, const JSONCodingSettings& settings);
Date decodeDate(const JSONValue& json, const JSONCodingSettings& settings, const JSONCodingPath& path);
double decodeDouble(const JSONValue& json, const JSONCodingPath& path);
std::int64_t decodeInt64(const JSONValue& json, const JSONCodingPath& path, std::int64_t minimum,
                         std::int64_t maximum);
std::uint64_t decodeUInt64(const JSONValue& json, const JSONCodingPath& path);

// The same readings of a tape's node.
Date decodeDate(const JSONTape& tape, std::uint32_t node, const JSONCodingSettings& settings,
                const JSONCodingPath& path);
double decodeDouble(const JSONTape::Node& node, const JSONCodingPath& path);
std::int64_t decodeInt64(const JSONTape::Node& node, const JSONCodingPath& path, std::int64_t minimum,
                         std::int64_t maximum);
std::uint64_t decodeUInt64(const JSONTape::Node& node, const JSONCodingPath& path);
// The tree the tree parser makes of the value's text.
JSONValue treeOf(const JSONTape& tape, std::uint32_t node);
// A string map's keys, or nothing when one is repeated (the tree keeps the last value of
// a repeated key at the place of the first, and such an object is read from its tree).
std::optional<std::vector<std::string>> distinctKeys(const JSONTape& tape, std::uint32_t object);

} // namespace json_detail

template <typename T>
JSONValue encodeJSONValue(const T& value, const JSONCodingSettings& settings, const JSONCodingPath& path) {
    using namespace json_detail;
    if constexpr (HasCustomCoder<T>) {
        return JSONCoder<T>::encode(value, settings, path);
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_integral_v<T>) {
        return value;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) throwNonFinite(path, double(value));
        return double(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, Date>) {
        return encodeDate(value, settings);
    } else if constexpr (std::is_same_v<T, Data>) {
        return base64Encode(value);
    } else if constexpr (CodableEnum<T>) {
        return std::string(toString(value));
    } else if constexpr (IsOptional<T>::value) {
        if (!value) return nullptr;
        return encodeJSONValue(*value, settings, path);
    } else if constexpr (IsVector<T>::value) {
        JSONValue array = JSONValue::array();
        std::int64_t index = 0;
        for (const auto& element : value) {
            const JSONCodingPath elementPath{&path, {}, index++};
            array.push_back(encodeJSONValue(element, settings, elementPath));
        }
        return array;
    } else if constexpr (IsStringMap<T>::value) {
        JSONValue object = JSONValue::object();
        for (const auto& [key, element] : value) {
            const JSONCodingPath elementPath{&path, key};
            object[key] = encodeJSONValue(element, settings, elementPath);
        }
        return object;
    } else {
        static_assert(JSONRecord<T>, "type has no JSON form");
        JSONValue object = JSONValue::object();
        JSONEncodingContainer container(object, settings, path);
        value.encode(container);
        return object;
    }
}

template <typename T>
T decodeJSONValue(const JSONValue& json, const JSONCodingSettings& settings, const JSONCodingPath& path) {
    using namespace json_detail;
    if constexpr (HasCustomCoder<T>) {
        return JSONCoder<T>::decode(json, settings, path);
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        return json;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean()) throwTypeMismatch(path, "Bool", json);
        return json.get<bool>();
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return static_cast<T>(
            decodeInt64(json, path, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else if constexpr (std::is_integral_v<T>) {
        const std::uint64_t decoded = decodeUInt64(json, path);
        if (decoded > std::numeric_limits<T>::max()) throwDataCorrupted(path, "number does not fit");
        return static_cast<T>(decoded);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(decodeDouble(json, path));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string()) throwTypeMismatch(path, "String", json);
        return json.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, Date>) {
        return decodeDate(json, settings, path);
    } else if constexpr (std::is_same_v<T, Data>) {
        if (!json.is_string()) throwTypeMismatch(path, "Data (Base64 text)", json);
        auto bytes = base64Decode(json.get_ref<const std::string&>());
        if (!bytes) throwDataCorrupted(path, "text is not valid Base64");
        return std::move(*bytes);
    } else if constexpr (CodableEnum<T>) {
        if (!json.is_string()) throwTypeMismatch(path, "String", json);
        T result{};
        if (!fromString(json.get_ref<const std::string&>(), result)) {
            throwDataCorrupted(path, "cannot initialize from invalid value \"" +
                                         json.get_ref<const std::string&>() + "\"");
        }
        return result;
    } else if constexpr (IsOptional<T>::value) {
        if (json.is_null()) return std::nullopt;
        return decodeJSONValue<typename T::value_type>(json, settings, path);
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array()) throwTypeMismatch(path, "Array", json);
        T result;
        result.reserve(json.size());
        std::int64_t index = 0;
        for (const auto& element : json) {
            const JSONCodingPath elementPath{&path, {}, index++};
            result.push_back(decodeJSONValue<typename T::value_type>(element, settings, elementPath));
        }
        return result;
    } else if constexpr (IsStringMap<T>::value) {
        if (!json.is_object()) throwTypeMismatch(path, "Dictionary", json);
        T result;
        for (const auto& [key, element] : json.items()) {
            const JSONCodingPath elementPath{&path, key};
            result.emplace(key, decodeJSONValue<typename T::mapped_type>(element, settings, elementPath));
        }
        return result;
    } else {
        static_assert(JSONRecord<T>, "type has no JSON form");
        if (!json.is_object()) throwTypeMismatch(path, "Dictionary", json);
        const JSONDecodingContainer container(json, settings, path);
        return T::decode(container);
    }
}

template <typename T>
T decodeJSONValue(const JSONTape& tape, std::uint32_t index, const JSONCodingSettings& settings,
                  const JSONCodingPath& path) {
    using namespace json_detail;
    using Type = JSONTape::Type;
    const JSONTape::Node& node = tape.node(index);
    if constexpr (HasCustomCoder<T>) {
        return JSONCoder<T>::decode(treeOf(tape, index), settings, path);
    } else if constexpr (std::is_same_v<T, JSONValue>) {
        return treeOf(tape, index);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (node.type != Type::boolean) throwTypeMismatch(path, "Bool", node);
        return node.flag;
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return static_cast<T>(
            decodeInt64(node, path, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else if constexpr (std::is_integral_v<T>) {
        const std::uint64_t decoded = decodeUInt64(node, path);
        if (decoded > std::numeric_limits<T>::max()) throwDataCorrupted(path, "number does not fit");
        return static_cast<T>(decoded);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(decodeDouble(node, path));
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (node.type != Type::string) throwTypeMismatch(path, "String", node);
        return tape.string(index);
    } else if constexpr (std::is_same_v<T, Date>) {
        return decodeDate(tape, index, settings, path);
    } else if constexpr (std::is_same_v<T, Data>) {
        if (node.type != Type::string) throwTypeMismatch(path, "Data (Base64 text)", node);
        auto bytes = base64Decode(tape.string(index));
        if (!bytes) throwDataCorrupted(path, "text is not valid Base64");
        return std::move(*bytes);
    } else if constexpr (CodableEnum<T>) {
        if (node.type != Type::string) throwTypeMismatch(path, "String", node);
        T result{};
        const bool known = node.flag ? fromString(tape.string(index), result)
                                     : fromString(tape.text().substr(node.begin, node.end - node.begin), result);
        if (!known) throwDataCorrupted(path, "cannot initialize from invalid value \"" + tape.string(index) + "\"");
        return result;
    } else if constexpr (IsOptional<T>::value) {
        if (node.type == Type::null) return std::nullopt;
        return decodeJSONValue<typename T::value_type>(tape, index, settings, path);
    } else if constexpr (IsVector<T>::value) {
        if (node.type != Type::array) throwTypeMismatch(path, "Array", node);
        T result;
        result.reserve(tape.elementCount(index));
        std::int64_t position = 0;
        for (std::uint32_t element = tape.firstElement(index); element != JSONTape::npos;
             element = tape.nextElement(index, element)) {
            const JSONCodingPath elementPath{&path, {}, position++};
            result.push_back(decodeJSONValue<typename T::value_type>(tape, element, settings, elementPath));
        }
        return result;
    } else if constexpr (IsStringMap<T>::value) {
        if (node.type != Type::object) throwTypeMismatch(path, "Dictionary", node);
        std::optional<std::vector<std::string>> keys = distinctKeys(tape, index);
        if (!keys) return decodeJSONValue<T>(treeOf(tape, index), settings, path);
        T result;
        std::size_t position = 0;
        for (std::uint32_t key = tape.firstMember(index); key != JSONTape::npos; key = tape.nextMember(index, key)) {
            std::string& name = (*keys)[position++];
            const JSONCodingPath elementPath{&path, name};
            auto element = decodeJSONValue<typename T::mapped_type>(tape, key + 1, settings, elementPath);
            result.emplace(std::move(name), std::move(element));
        }
        return result;
    } else {
        static_assert(JSONRecord<T>, "type has no JSON form");
        if (node.type != Type::object) throwTypeMismatch(path, "Dictionary", node);
        const JSONDecodingContainer container(tape, index, settings, path);
        return T::decode(container);
    }
}

} // namespace brinkvault::platform
