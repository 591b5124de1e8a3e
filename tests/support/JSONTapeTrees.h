#pragma once
// What a JSON tape read, as a tree built from its nodes alone (types, values, decoded
// strings), and a comparison of trees strict about types: the tape's tests and its fuzzer
// hold the tape against the tree parser with them. Header-only, so the fuzzer needs no
// test library.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/JSON.h"
#include "platform/JSONTape.h"

namespace brinkvault::testsupport {

inline platform::JSONValue treeFromNodes(const platform::JSONTape& tape, std::uint32_t index) {
    using platform::JSONTape;
    using platform::JSONValue;
    const JSONTape::Node& node = tape.node(index);
    switch (node.type) {
    case JSONTape::Type::null: return nullptr;
    case JSONTape::Type::boolean: return node.flag;
    case JSONTape::Type::integer: return node.integer;
    case JSONTape::Type::unsignedInteger: return node.unsignedInteger;
    case JSONTape::Type::floating: return node.floating;
    case JSONTape::Type::string: return tape.string(index);
    case JSONTape::Type::array: {
        JSONValue array = JSONValue::array();
        for (auto element = tape.firstElement(index); element != JSONTape::npos;
             element = tape.nextElement(index, element)) {
            array.push_back(treeFromNodes(tape, element));
        }
        return array;
    }
    case JSONTape::Type::object: {
        JSONValue object = JSONValue::object();
        // As the tree parser does: a repeated key keeps its first place and its last value.
        for (auto key = tape.firstMember(index); key != JSONTape::npos; key = tape.nextMember(index, key)) {
            object[tape.string(key)] = treeFromNodes(tape, key + 1);
        }
        return object;
    }
    }
    return nullptr;
}

// Equal values of equal JSON types, object members in the same order: an unsigned 1, a
// signed 1 and a floating 1 differ, and so do 0.0 and -0.0.
inline bool sameTree(const platform::JSONValue& left, const platform::JSONValue& right) {
    using platform::JSONValue;
    if (left.type() != right.type()) return false;
    if (left.is_number_float()) {
        const double a = left.get<double>(), b = right.get<double>();
        return (a == b && std::signbit(a) == std::signbit(b)) || (a != a && b != b);
    }
    if (left.is_array()) {
        if (left.size() != right.size()) return false;
        for (std::size_t index = 0; index < left.size(); ++index) {
            if (!sameTree(left[index], right[index])) return false;
        }
        return true;
    }
    if (left.is_object()) {
        const auto& a = left.get_ref<const JSONValue::object_t&>();
        const auto& b = right.get_ref<const JSONValue::object_t&>();
        if (a.size() != b.size()) return false;
        for (auto first = a.begin(), second = b.begin(); first != a.end(); ++first, ++second) {
            if (first->first != second->first || !sameTree(first->second, second->second)) return false;
        }
        return true;
    }
    return left == right;
}

} // namespace brinkvault::testsupport
