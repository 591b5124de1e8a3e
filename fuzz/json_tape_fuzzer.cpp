// Feeds arbitrary bytes to the tape reader and to the tree parser: the tape must accept
// only what the parser accepts, read the same tree from it, and typed decoding through
// the tape must give the tree decoder's value or its very error.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSON.h"
#include "platform/JSONTape.h"
#include "support/JSONTapeTrees.h"

using namespace brinkvault::platform;

namespace {

using brinkvault::testsupport::sameTree;
using brinkvault::testsupport::treeFromNodes;

// A record the fuzzer decodes from each element of "items"; "id" is required, so an element
// without it makes the decode throw.
struct Item {
    std::string id;
    std::optional<std::int16_t> level;
    std::optional<std::vector<double>> values;

    // Does nothing: only decoding is compared here, so nothing is ever written from this type.
    void encode(JSONEncodingContainer&) const {}
    static Item decode(const JSONDecodingContainer& container) {
        return Item{container.decode<std::string>("id"), container.decodeIfPresent<std::int16_t>("level"),
                    container.decodeIfPresent<std::vector<double>>("values")};
    }
};

// Mixes a required integer, unsigned and boolean fields, a date, nested records, a map, bytes, a
// lenient double and the raw key list, so one input reaches many typed decoding paths on both
// sides.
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
        // The key list is kept in order, so tape and tree must also agree on which keys the object
        // has and in what order.
        document.keys = container.allKeys();
        return document;
    }
};

// A plain text of a decoded document, or of the error.
std::string describe(const Document& document) {
    // Fields are joined with "|" and an absent optional is written as "-", so two outcomes match
    // only if every field matches; a document with version 3 and nothing else starts "3|-|-|-|".
    std::string text = std::to_string(document.version) + "|" + (document.count ? std::to_string(*document.count) : "-") +
                       "|" + (document.at ? std::to_string(document.at->timeIntervalSinceReferenceDate()) : "-") +
                       "|" + (document.flag ? (*document.flag ? "t" : "f") : "-") + "|";
    for (const Item& item : document.items) {
        text += item.id + "," + (item.level ? std::to_string(*item.level) : "-") + ",";
        if (item.values) {
            // std::to_string prints six decimals, so doubles that differ only below that print the
            // same.
            for (double value : *item.values) text += std::to_string(value) + ";";
        }
    }
    text += "|";
    if (document.names) {
        for (const auto& [key, value] : *document.names) text += key + "=" + value + ";";
    }
    // Bytes are compared as their Base64 text.
    text += "|" + (document.bytes ? base64Encode(*document.bytes) : "-") + "|" +
            (document.lenient ? std::to_string(*document.lenient) : "-") + "|";
    for (const std::string& key : document.keys) text += key + ";";
    return text;
}

// Turns one decode into text: the value's description, or the error's kind, coding path and
// description. Only DecodingError is caught; any other exception leaves the fuzzer.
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
        // A parse failure leaves the tree empty, and then the tape must reject the text too.
        tree = JSONDecoder::parse(text);
    } catch (const DecodingError&) {
    }
    JSONTape tape;
    // A tape that accepts text the parser rejected, or builds a different tree from it, traps.
    if (tape.build(text)) {
        if (!tree) __builtin_trap();
        if (!sameTree(treeFromNodes(tape, tape.root()), *tree)) __builtin_trap();
    }
    // The "at" field decodes differently under each date strategy, so both are compared.
    for (const DateCodingStrategy strategy : {DateCodingStrategy::iso8601, DateCodingStrategy::deferredToDate}) {
        JSONDecoder decoder;
        decoder.dateDecodingStrategy = strategy;
        const std::string viaTape = outcome([&] { return decoder.decode<Document>(text); });
        // JSONDecoder::parse runs inside the lambda, so text it rejects becomes an error outcome
        // that the tape's decode must match exactly.
        const std::string viaTree =
            outcome([&] { return decodeJSONValue<Document>(JSONDecoder::parse(text), JSONCodingSettings{strategy}); });
        if (viaTape != viaTree) __builtin_trap();
    }
    return 0;
}
