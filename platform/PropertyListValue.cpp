/*
 * Converts PropertyListValue trees to and from libplist nodes. Writing builds a node tree
 * recursively with makeNode and serializes it to XML; parsing hands the bytes to the library, then
 * walks the resulting tree with valueOfNode under a depth limit. Both directions hold one global
 * mutex and a C-locale scope for the whole library call. `representable` performs the same text
 * and date adaptations as makeNode without the library, so a value can be compared with what a
 * round trip returns.
 */
#include "platform/PropertyListValue.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/CLocale.h"

namespace brinkvault::platform::PropertyList {
namespace {

// The root is depth 0, so a node at depth 513 makes the whole parse fail.
constexpr int maximumDepth = 512;

// The library keeps little global state, but it is old enough that we do not bet on it.
std::mutex& libraryMutex() {
    // Never deleted, so it outlives other static objects that may still lock it at exit.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

// Node owns only the root; nodes attached beneath it are freed with it.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Without a NUL, find returns npos and the whole text is kept; "ab\0c" becomes "ab".
std::string textUpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// Whole seconds, floored, clamped to the library's 32-bit seconds.
std::int32_t dateSeconds(Date date) {
    // Flooring rounds toward earlier times, so -0.5 becomes -1 and 3.9 becomes 3; NaN maps to the
    // reference date itself, and infinities clamp like any out-of-range value.
    const double seconds = std::floor(date.timeIntervalSinceReferenceDate());
    if (std::isnan(seconds)) return 0;
    if (seconds <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (seconds >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(seconds);
}

plist_t makeNode(const PropertyListValue& value) {
    switch (value.kind()) {
    case PropertyListValue::Kind::string: return plist_new_string(textUpToNul(*value.asString()).c_str());
    case PropertyListValue::Kind::integer:
        // The library keeps integers as 64 unsigned bits and writes negative ones signed.
        return plist_new_uint(static_cast<std::uint64_t>(*value.asInteger()));
    case PropertyListValue::Kind::real: return plist_new_real(*value.asReal());
    case PropertyListValue::Kind::boolean: return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case PropertyListValue::Kind::date: return plist_new_date(dateSeconds(*value.asDate()), 0);
    case PropertyListValue::Kind::data: {
        const Data& bytes = *value.asData();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case PropertyListValue::Kind::array: {
        plist_t array = plist_new_array();
        for (const auto& element : *value.asArray()) plist_array_append_item(array, makeNode(element));
        return array;
    }
    case PropertyListValue::Kind::dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, element] : *value.asDictionary()) {
            // Keys are cut at their first NUL as well, so two keys that differ only after it land
            // on the same dictionary key.
            plist_dict_set_item(dictionary, textUpToNul(key).c_str(), makeNode(element));
        }
        return dictionary;
    }
    }
    // Reached only if kind() returns a value outside the enumeration; it yields an empty string
    // node.
    return plist_new_string("");
}

// A failure anywhere below returns no value up through every level, so one bad node fails the
// entire parse rather than being dropped.
std::optional<PropertyListValue> valueOfNode(plist_t node, int depth) {
    if (depth > maximumDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        // The library hands back text it allocated, which is released with free after copying; a
        // null result counts as empty text.
        std::string result = text ? text : "";
        std::free(text);
        return PropertyListValue(std::move(result));
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return PropertyListValue(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return PropertyListValue(number);
    }
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PropertyListValue(flag != 0);
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Seconds plus microseconds as a fraction, so 10 s and 500000 µs give 10.5.
        return PropertyListValue(Date(static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data result;
        // A null buffer leaves the data empty whatever length was reported.
        if (bytes) result.assign(bytes, bytes + length);
        std::free(bytes);
        return PropertyListValue(std::move(result));
    }
    case PLIST_ARRAY: {
        PropertyListArray array;
        const std::uint32_t count = plist_array_get_size(node);
        // Skipped elements can leave the array shorter than `count`; the reservation is only an
        // upper bound.
        array.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            plist_t element = plist_array_get_item(node, index);
            if (!element) continue;
            const auto kind = plist_get_node_type(element);
            // Identifier, empty and key nodes are left out without failing; any other kind with no
            // case here reaches `default` and fails the parse.
            if (kind == PLIST_UID || kind == PLIST_NONE || kind == PLIST_KEY) continue;
            auto converted = valueOfNode(element, depth + 1);
            if (!converted) return std::nullopt;
            array.push_back(std::move(*converted));
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT: {
        PropertyListDictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // A dictionary whose iterator cannot be made comes back empty, not as a failure.
        if (!iterator) return PropertyListValue(std::move(dictionary));
        while (true) {
            char* key = nullptr;
            plist_t element = nullptr;
            plist_dict_next_item(node, iterator, &key, &element);
            // A null key marks the end of iteration.
            if (!key) break;
            std::string keyText = key;
            std::free(key);
            // The key text was already copied and freed, so skipping the element here releases
            // nothing further.
            if (!element) continue;
            const auto kind = plist_get_node_type(element);
            if (kind == PLIST_UID || kind == PLIST_NONE || kind == PLIST_KEY) continue;
            auto converted = valueOfNode(element, depth + 1);
            if (!converted) {
                // The iterator is freed on this early exit just as after the loop.
                std::free(iterator);
                return std::nullopt;
            }
            // If the same key appears twice, the later element replaces the earlier one.
            dictionary.insert_or_assign(std::move(keyText), std::move(*converted));
        }
        std::free(iterator);
        return PropertyListValue(std::move(dictionary));
    }
    // Any node type without a case above fails the whole parse.
    default: return std::nullopt;
    }
}

} // namespace

PropertyListValue representable(const PropertyListValue& value) {
    switch (value.kind()) {
    case PropertyListValue::Kind::string: return textUpToNul(*value.asString());
    // The floored, clamped seconds, exactly as makeNode would write them.
    case PropertyListValue::Kind::date: return Date(static_cast<double>(dateSeconds(*value.asDate())));
    case PropertyListValue::Kind::array: {
        PropertyListArray array;
        array.reserve(value.asArray()->size());
        for (const auto& element : *value.asArray()) array.push_back(representable(element));
        return array;
    }
    case PropertyListValue::Kind::dictionary: return representable(*value.asDictionary());
    // Integers, reals, Booleans and data pass through unchanged.
    default: return value;
    }
}

PropertyListDictionary representable(const PropertyListDictionary& dictionary) {
    PropertyListDictionary result;
    // When keys collide after truncation, insert_or_assign keeps the element that comes later in
    // the map's sorted order.
    for (const auto& [key, element] : dictionary) result.insert_or_assign(textUpToNul(key), representable(element));
    return result;
}

Data xmlData(const PropertyListValue& value) {
    // The lock covers building, serializing and freeing the nodes, so no other library call
    // interleaves.
    std::lock_guard lock(libraryMutex());
    // The library writes and reads <real> through the C library, which follows the locale.
    const CLocaleScope cNumbers;
    Node root(makeNode(value));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    Data bytes;
    // With no XML produced, the result is empty data.
    if (xml) bytes.assign(xml, xml + length);
    plist_to_xml_free(xml);
    return bytes;
}

std::optional<PropertyListValue> parse(const Data& bytes) {
    // Empty input and input longer than the parser's 32-bit length are refused before taking the
    // lock.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::lock_guard lock(libraryMutex());
    const CLocaleScope cNumbers;
    plist_t parsed = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &parsed);
    if (!parsed) return std::nullopt;
    Node root(parsed);
    // The Node frees the library tree on return, after valueOfNode has copied everything into
    // PropertyListValue objects.
    return valueOfNode(root.get(), 0);
}

} // namespace brinkvault::platform::PropertyList
