// Feeds arbitrary bytes to the tape reader and to the tree parser: the tape must accept
// only what the parser accepts, read the same tree from it, and typed decoding through
// the tape must give the tree decoder's value or its very error.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSON.h"
#include "platform/JSONTape.h"

using namespace brinkvault::platform;

namespace {

// Equal values of equal JSON types, object members in the same order.
bool sameTree(const JSONValue& left, const JSONValue& right) {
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

// The tree the nodes describe, from the nodes alone.
JSONValue treeFromNodes(const JSONTape& tape, std::uint32_t index) {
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
        for (auto key = tape.firstMember(index); key != JSONTape::npos; key = tape.nextMember(index, key)) {
            object[tape.string(key)] = treeFromNodes(tape, key + 1);
        }
        return object;
    }
    }
    return nullptr;
}

struct Item {
    std::string id;
    std::optional<std::int16_t> level;
    std::optional<std::vector<double>> values;

    void encode(JSONEncodingContainer&) const {}
    static Item decode(const JSONDecodingContainer& container) {
        return Item{container.decode<std::string>("id"), container.decodeIfPresent<std::int16_t>("level"),
                    container.decodeIfPresent<std::vector<double>>("values")};
    }
};

struct Document {
    std::int64_t version = 0;
    std::optional<std::uint32_t> count;
    std::optional<Date> at;
    std::optional<bool> flag;
    std::vector<Item> items;
    std::optional<std::map<std::string, std::string>> names;
    std::optional<Data> bytes;
    std::optional<double> lenient;
    std::vector<std::string> keys;

    void encode(JSONEncodingContainer&) const {}
    static Document decode(const JSONDecodingContainer& container) {
        Document document;
        document.version = container.decode<std::int64_t>("version");
        document.count = container.decodeIfPresent<std::uint32_t>("count");
        document.at = container.decodeIfPresent<Date>("at");
        document.flag = container.decodeIfPresent<bool>("flag");
        document.items = container.decodeLenient<std::vector<Item>>("items", {});
        document.names = container.decodeIfPresent<std::map<std::string, std::string>>("names");
        document.bytes = container.decodeIfPresent<Data>("bytes");
        document.lenient = container.decodeLenient<double>("lenient");
        document.keys = container.allKeys();
        return document;
    }
};

// A plain text of a decoded document, or of the error.
std::string describe(const Document& document) {
    std::string text = std::to_string(document.version) + "|" + (document.count ? std::to_string(*document.count) : "-") +
                       "|" + (document.at ? std::to_string(document.at->timeIntervalSinceReferenceDate()) : "-") +
                       "|" + (document.flag ? (*document.flag ? "t" : "f") : "-") + "|";
    for (const Item& item : document.items) {
        text += item.id + "," + (item.level ? std::to_string(*item.level) : "-") + ",";
        if (item.values) {
            for (double value : *item.values) text += std::to_string(value) + ";";
        }
    }
    text += "|";
    if (document.names) {
        for (const auto& [key, value] : *document.names) text += key + "=" + value + ";";
    }
    text += "|" + (document.bytes ? base64Encode(*document.bytes) : "-") + "|" +
            (document.lenient ? std::to_string(*document.lenient) : "-") + "|";
    for (const std::string& key : document.keys) text += key + ";";
    return text;
}

template <typename Decode>
std::string outcome(Decode&& decode) {
    try {
        return "value " + describe(decode());
    } catch (const DecodingError& error) {
        return "error " + std::to_string(int(error.kind())) + " " + error.codingPath() + " " + error.description();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<JSONValue> tree;
    try {
        tree = JSONDecoder::parse(text);
    } catch (const DecodingError&) {
    }
    JSONTape tape;
    if (tape.build(text)) {
        if (!tree) __builtin_trap();
        if (!sameTree(treeFromNodes(tape, tape.root()), *tree)) __builtin_trap();
    }
    for (const DateCodingStrategy strategy : {DateCodingStrategy::iso8601, DateCodingStrategy::deferredToDate}) {
        JSONDecoder decoder;
        decoder.dateDecodingStrategy = strategy;
        const std::string viaTape = outcome([&] { return decoder.decode<Document>(text); });
        const std::string viaTree =
            outcome([&] { return decodeJSONValue<Document>(JSONDecoder::parse(text), JSONCodingSettings{strategy}); });
        if (viaTape != viaTree) __builtin_trap();
    }
    return 0;
}
