/*
 * Builds the JSON coding layer's error texts, coding-path text, container lookups, value decoding,
 * writing and parsing, plus Base64. A JSONDecodingContainer reads either from a tape (tape_ set,
 * members located by index into the source text) or from a parsed tree (object_), and every tape
 * lookup that must hand back a JSONValue reparses just that member's text through parseTree under
 * the C locale. The json_detail decoders come in matching pairs, one for tree values and one for
 * tape nodes, with the same checks and messages. Writer turns a tree into compact or pretty text,
 * optionally in chunks to a stream. JSONDecoder::parse checks nesting depth before parsing and
 * maps library failures to JSONSyntaxError or DecodingError with a line and column.
 */
#include "platform/JSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <unordered_set>

#include "platform/CLocale.h"
#include "platform/Text.h"

namespace brinkvault::platform {

// The message is a fixed prefix, the reason, and " (at path)" only when the path is non-empty; the
// path is also kept on its own for callers.
EncodingError::EncodingError(std::string codingPath, std::string reason)
    : Error("The data couldn't be written because it isn't in the correct format. " + reason +
            (codingPath.empty() ? "" : " (at " + codingPath + ")")),
      codingPath_(std::move(codingPath)) {}

namespace {

// The library reads a number by putting the locale's decimal point in place of '.' and
// calling strtod, but it takes only the first byte of that point (ps_AF's U+066B has two),
// so every fraction would be cut off there: the C locale's point is '.' itself.
JSONValue parseTree(std::string_view text) {
    const CLocaleScope cLocale;
    return JSONValue::parse(text.begin(), text.end());
}

const char* kindText(DecodingError::Kind kind) {
    switch (kind) {
    case DecodingError::Kind::keyNotFound: return "key not found";
    case DecodingError::Kind::valueNotFound: return "value not found";
    case DecodingError::Kind::typeMismatch: return "type mismatch";
    case DecodingError::Kind::dataCorrupted: return "data corrupted";
    }
    // Reached only for a Kind value outside the named enumerators, such as one cast from an
    // integer.
    return "decoding error";
}

} // namespace

// Example: keyNotFound at path "items[2]" gives "The data couldn't be read: key not found:
// <reason> (at items[2])".
DecodingError::DecodingError(Kind kind, std::string codingPath, std::string reason)
    : Error(std::string("The data couldn't be read: ") + kindText(kind) + ": " + reason +
            (codingPath.empty() ? "" : " (at " + codingPath + ")")),
      kind_(kind), codingPath_(std::move(codingPath)) {}

// A syntax error is always dataCorrupted with an empty coding path; where it happened is carried
// by line_ and column_ (both counted from 1, set by syntaxErrorAt) and by endedEarly_.
JSONSyntaxError::JSONSyntaxError(Problem problem, std::string reason, std::size_t line, std::size_t column,
                                 bool endedEarly)
    : DecodingError(Kind::dataCorrupted, "", std::move(reason)), problem_(problem), line_(line), column_(column),
      endedEarly_(endedEarly) {}

// Walks the parent links up to the root, then writes root first: an index node adds "[n]", a keyed
// node adds ".key" (no dot at the very start), and a node with neither adds nothing. Example:
// root, key "items", index 2, key "name" gives "items[2].name".
std::string JSONCodingPath::text() const {
    std::vector<const JSONCodingPath*> chain;
    for (const JSONCodingPath* node = this; node != nullptr; node = node->parent) chain.push_back(node);
    std::string result;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const JSONCodingPath& node = **it;
        if (node.index >= 0) {
            result += "[" + std::to_string(node.index) + "]";
        } else if (!node.key.empty()) {
            if (!result.empty()) result += ".";
            result += node.key;
        }
    }
    return result;
}

bool JSONDecodingContainer::contains(std::string_view key) const {
    // A tape-backed container never builds a tree for this check; it only looks the key up among
    // the object's members.
    if (tape_ != nullptr) return tape_->findMember(tapeObject_, key) != JSONTape::npos;
    return find(key) != nullptr;
}

const JSONValue* JSONDecodingContainer::find(std::string_view key) const {
    if (tape_ != nullptr) {
        const std::uint32_t value = tape_->findMember(tapeObject_, key);
        if (value == JSONTape::npos) return nullptr;
        // The member's text is reparsed into a fresh tree kept in trees_, so the returned pointer
        // stays usable after this call; every lookup, even of the same key, parses again and adds
        // one more tree.
        return &trees_.emplace_front(json_detail::treeOf(*tape_, value));
    }
    // A tree that is not an object has no members, so the lookup answers null instead of throwing.
    if (!object_->is_object()) return nullptr;
    const auto& members = object_->get_ref<const JSONValue::object_t&>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

std::vector<std::string> JSONDecodingContainer::allKeys() const {
    std::vector<std::string> keys;
    if (tape_ != nullptr) {
        for (std::uint32_t key = tape_->firstMember(tapeObject_); key != JSONTape::npos;
             key = tape_->nextMember(tapeObject_, key)) {
            std::string name = tape_->string(key);
            // The tape keeps every member as written, so a key that appears twice is listed once,
            // at its first place; the linear search makes this quadratic in the member count.
            if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(std::move(name));
        }
        return keys;
    }
    if (!object_->is_object()) return keys;
    // The tree's object type holds each key once, so no duplicate check is needed on this side.
    for (const auto& entry : object_->get_ref<const JSONValue::object_t&>()) keys.push_back(entry.first);
    return keys;
}

const JSONValue& JSONDecodingContainer::json() const {
    // On a tape this reparses the whole object on every call, and each result is kept in trees_
    // for the container's lifetime.
    if (tape_ != nullptr) return trees_.emplace_front(json_detail::treeOf(*tape_, tapeObject_));
    return *object_;
}

void JSONDecodingContainer::throwKeyNotFound(std::string_view key) const {
    throw DecodingError(DecodingError::Kind::keyNotFound, path_.text(),
                        "No value associated with key \"" + std::string(key) + "\".");
}

void JSONDecodingContainer::throwValueNotFound(const JSONCodingPath& path) {
    throw DecodingError(DecodingError::Kind::valueNotFound, path.text(), "Expected a value but found null instead.");
}

namespace json_detail {
namespace {

// Names the found type for type-mismatch messages; library kinds with no case here (such as binary
// or discarded values) fall to the default.
const char* typeName(const JSONValue& json) {
    switch (json.type()) {
    case JSONValue::value_t::null: return "null";
    case JSONValue::value_t::boolean: return "a Boolean";
    case JSONValue::value_t::number_integer:
    case JSONValue::value_t::number_unsigned: return "an integer";
    case JSONValue::value_t::number_float: return "a floating-point number";
    case JSONValue::value_t::string: return "a string";
    case JSONValue::value_t::array: return "an array";
    case JSONValue::value_t::object: return "a dictionary";
    default: return "an unsupported value";
    }
}

const char* typeName(const JSONTape::Node& node) {
    switch (node.type) {
    case JSONTape::Type::null: return "null";
    case JSONTape::Type::boolean: return "a Boolean";
    case JSONTape::Type::integer:
    case JSONTape::Type::unsignedInteger: return "an integer";
    case JSONTape::Type::floating: return "a floating-point number";
    case JSONTape::Type::string: return "a string";
    case JSONTape::Type::array: return "an array";
    case JSONTape::Type::object: return "a dictionary";
    }
    return "an unsupported value";
}

// Shared by both overloads below so tree and tape mismatches read the same.
[[noreturn]] void throwTypeMismatchFound(const JSONCodingPath& path, std::string_view expected, const char* found) {
    throw DecodingError(DecodingError::Kind::typeMismatch, path.text(),
                        "Expected to decode " + std::string(expected) + " but found " + found + " instead.");
}

} // namespace

void throwTypeMismatch(const JSONCodingPath& path, std::string_view expected, const JSONValue& found) {
    throwTypeMismatchFound(path, expected, typeName(found));
}

void throwTypeMismatch(const JSONCodingPath& path, std::string_view expected, const JSONTape::Node& found) {
    throwTypeMismatchFound(path, expected, typeName(found));
}

void throwDataCorrupted(const JSONCodingPath& path, std::string reason) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, path.text(), std::move(reason));
}

void throwNonFinite(const JSONCodingPath& path, double value) {
    throw EncodingError(path.text(), "Unable to encode " + std::string(std::isnan(value) ? "NaN" : "an infinite number") +
                                         " directly in JSON.");
}

// Only iso8601 produces text; the other strategies produce a number, which must be finite to be
// written.
JSONValue encodeDate(Date date, const JSONCodingSettings& settings) {
    double number = 0;
    switch (settings.dateStrategy) {
    case DateCodingStrategy::iso8601: {
        // Years 0000–9999 only: the text of any other would not read back.
        const double unixSeconds = date.timeIntervalSince1970();
        // The bounds are the first second of year 0000 and of year 10000 in Unix seconds; the
        // negated form also rejects NaN, which fails both comparisons.
        if (!(unixSeconds >= -62167219200.0 && unixSeconds < 253402300800.0)) {
            throw EncodingError({}, "Unable to encode a date outside the years 0000 to 9999 as ISO 8601 text.");
        }
        return ISO8601::format(date);
    }
    case DateCodingStrategy::deferredToDate: number = date.timeIntervalSinceReferenceDate(); break;
    case DateCodingStrategy::secondsSince1970: number = date.timeIntervalSince1970(); break;
    // A huge date can overflow to infinity when multiplied by 1000; that is caught just below.
    case DateCodingStrategy::millisecondsSince1970: number = date.timeIntervalSince1970() * 1000.0; break;
    }
    // The path is empty here because the date helpers do not know where in the document they are
    // encoding.
    if (!std::isfinite(number)) throwNonFinite({}, number);
    return number;
}

// Mirrors encodeDate: iso8601 wants a string, the numeric strategies accept any JSON number
// through decodeDouble, and the default branch covers deferredToDate by taking the number as
// Date's own interval.
Date decodeDate(const JSONValue& json, const JSONCodingSettings& settings, const JSONCodingPath& path) {
    if (settings.dateStrategy == DateCodingStrategy::iso8601) {
        if (!json.is_string()) throwTypeMismatch(path, "String", json);
        const auto parsed = ISO8601::parse(json.get_ref<const std::string&>());
        if (!parsed) throwDataCorrupted(path, "Expected date string to be ISO8601-formatted.");
        return *parsed;
    }
    const double number = decodeDouble(json, path);
    switch (settings.dateStrategy) {
    case DateCodingStrategy::secondsSince1970: return Date::fromTimeIntervalSince1970(number);
    case DateCodingStrategy::millisecondsSince1970: return Date::fromTimeIntervalSince1970(number / 1000.0);
    default: return Date(number);
    }
}

double decodeDouble(const JSONValue& json, const JSONCodingPath& path) {
    switch (json.type()) {
    // Integers are accepted for doubles too; above 2^53 their conversion can round.
    case JSONValue::value_t::number_float: return json.get<double>();
    case JSONValue::value_t::number_integer: return double(json.get<std::int64_t>());
    case JSONValue::value_t::number_unsigned: return double(json.get<std::uint64_t>());
    default: throwTypeMismatch(path, "Double", json);
    }
}

std::int64_t decodeInt64(const JSONValue& json, const JSONCodingPath& path, std::int64_t minimum,
                         std::int64_t maximum) {
    std::int64_t value = 0;
    // The library counts unsigned numbers as integers as well, so the second test keeps this
    // branch to the signed ones.
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        value = json.get<std::int64_t>();
    } else if (json.is_number_unsigned()) {
        const auto unsignedValue = json.get<std::uint64_t>();
        // An unsigned value above the largest int64 cannot be represented and is refused before
        // the range check.
        if (unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throwDataCorrupted(path, "Parsed JSON number <" + std::to_string(unsignedValue) + "> does not fit.");
        }
        value = std::int64_t(unsignedValue);
    } else {
        // Floats and Booleans are refused for integers, whatever their value.
        throwTypeMismatch(path, "Int", json);
    }
    // Callers narrow the range for smaller types; for example 200 with minimum -128 and maximum
    // 127 is refused as dataCorrupted, not as a type mismatch.
    if (value < minimum || value > maximum) {
        throwDataCorrupted(path, "Parsed JSON number <" + std::to_string(value) + "> does not fit.");
    }
    return value;
}

std::uint64_t decodeUInt64(const JSONValue& json, const JSONCodingPath& path) {
    if (json.is_number_unsigned()) return json.get<std::uint64_t>();
    // A negative integer is refused for an unsigned target; floats and Booleans fall through to a
    // type mismatch whatever their value.
    if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (value < 0) throwDataCorrupted(path, "Parsed JSON number <" + std::to_string(value) + "> does not fit.");
        return std::uint64_t(value);
    }
    throwTypeMismatch(path, "UInt", json);
}

Date decodeDate(const JSONTape& tape, std::uint32_t index, const JSONCodingSettings& settings,
                const JSONCodingPath& path) {
    const JSONTape::Node& node = tape.node(index);
    if (settings.dateStrategy == DateCodingStrategy::iso8601) {
        if (node.type != JSONTape::Type::string) throwTypeMismatch(path, "String", node);
        // With node.flag set the string is read through tape.string; otherwise it is taken
        // straight from the source text between node.begin and node.end.
        const auto parsed = node.flag ? ISO8601::parse(tape.string(index))
                                      : ISO8601::parse(tape.text().substr(node.begin, node.end - node.begin));
        if (!parsed) throwDataCorrupted(path, "Expected date string to be ISO8601-formatted.");
        return *parsed;
    }
    // Same strategy handling as the tree overload, reading the number from the tape node instead.
    const double number = decodeDouble(node, path);
    switch (settings.dateStrategy) {
    case DateCodingStrategy::secondsSince1970: return Date::fromTimeIntervalSince1970(number);
    case DateCodingStrategy::millisecondsSince1970: return Date::fromTimeIntervalSince1970(number / 1000.0);
    default: return Date(number);
    }
}

double decodeDouble(const JSONTape::Node& node, const JSONCodingPath& path) {
    switch (node.type) {
    case JSONTape::Type::floating: return node.floating;
    case JSONTape::Type::integer: return double(node.integer);
    case JSONTape::Type::unsignedInteger: return double(node.unsignedInteger);
    default: throwTypeMismatch(path, "Double", node);
    }
}

std::int64_t decodeInt64(const JSONTape::Node& node, const JSONCodingPath& path, std::int64_t minimum,
                         std::int64_t maximum) {
    std::int64_t value = 0;
    if (node.type == JSONTape::Type::integer) {
        value = node.integer;
    } else if (node.type == JSONTape::Type::unsignedInteger) {
        // Same limits as the tree overload, so both backings accept and refuse the same numbers.
        if (node.unsignedInteger > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throwDataCorrupted(path, "Parsed JSON number <" + std::to_string(node.unsignedInteger) + "> does not fit.");
        }
        value = std::int64_t(node.unsignedInteger);
    } else {
        throwTypeMismatch(path, "Int", node);
    }
    if (value < minimum || value > maximum) {
        throwDataCorrupted(path, "Parsed JSON number <" + std::to_string(value) + "> does not fit.");
    }
    return value;
}

std::uint64_t decodeUInt64(const JSONTape::Node& node, const JSONCodingPath& path) {
    if (node.type == JSONTape::Type::unsignedInteger) return node.unsignedInteger;
    if (node.type == JSONTape::Type::integer) {
        if (node.integer < 0) {
            throwDataCorrupted(path, "Parsed JSON number <" + std::to_string(node.integer) + "> does not fit.");
        }
        return std::uint64_t(node.integer);
    }
    throwTypeMismatch(path, "UInt", node);
}

// Reparses the node's source text under the C locale; no depth check runs here, only in
// JSONDecoder::parse.
JSONValue treeOf(const JSONTape& tape, std::uint32_t node) {
    return parseTree(tape.valueText(node));
}

// Answers null as soon as any key repeats; otherwise every key in the order written.
std::optional<std::vector<std::string>> distinctKeys(const JSONTape& tape, std::uint32_t object) {
    std::vector<std::string> keys;
    for (std::uint32_t key = tape.firstMember(object); key != JSONTape::npos; key = tape.nextMember(object, key)) {
        keys.push_back(tape.string(key));
    }
    // The views point into `keys`, which is not changed after it is filled, so they stay valid
    // while `seen` is used.
    std::unordered_set<std::string_view> seen;
    seen.reserve(keys.size());
    for (const std::string& key : keys) {
        if (!seen.insert(key).second) return std::nullopt;
    }
    return keys;
}

} // namespace json_detail

namespace {

void appendDouble(std::string& out, double value) {
    // Integral values print without a fraction, as the platform's writer does.
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        // Negative zero compares equal to 0, so its sign is tested apart to keep "-0" instead of
        // "0".
        if (value == 0 && std::signbit(value)) {
            out += "-0";
            return;
        }
        out += std::to_string(static_cast<long long>(value));
        return;
    }
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back as the same double, such
    // as "1e+20" for 1e20.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendString(std::string& out, const std::string& text, bool escapeSlashes) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '/':
            if (escapeSlashes) out += "\\/";
            else out += '/';
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 0xF];
            } else {
                out += character;
            }
        }
    }
    out += '"';
}

// Writes into `out`; with a sink, flushIfFull after each array element or object member hands the
// text so far to the stream in pieces of at least 64 KiB, and the caller writes whatever remains
// at the end.
class Writer {
public:
    Writer(const JSONEncoder& encoder, std::string& out, std::ostream* sink = nullptr)
        : encoder_(encoder), out_(out), sink_(sink) {}

    // Hands what is written so far to the sink, if there is one and enough has piled up.
    void flushIfFull() {
        constexpr std::size_t chunk = 64 * 1024;
        // Flushing happens only between elements, so one long string can make the buffer grow well
        // past the chunk size.
        if (sink_ == nullptr || out_.size() < chunk) return;
        sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }

    void write(const JSONValue& value, int depth) {
        switch (value.type()) {
        case JSONValue::value_t::null: out_ += "null"; break;
        case JSONValue::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
        case JSONValue::value_t::number_integer: out_ += std::to_string(value.get<std::int64_t>()); break;
        case JSONValue::value_t::number_unsigned: out_ += std::to_string(value.get<std::uint64_t>()); break;
        case JSONValue::value_t::number_float: appendDouble(out_, value.get<double>()); break;
        case JSONValue::value_t::string:
            appendString(out_, value.get_ref<const std::string&>(), !encoder_.withoutEscapingSlashes);
            break;
        case JSONValue::value_t::array: writeArray(value, depth); break;
        case JSONValue::value_t::object: writeObject(value, depth); break;
        // Any other value kind of the library is written as null.
        default: out_ += "null"; break;
        }
    }

private:
    void newline(int depth) {
        out_ += '\n';
        // Two spaces per level of depth.
        out_.append(std::size_t(depth) * 2, ' ');
    }

    void writeArray(const JSONValue& array, int depth) {
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) out_ += ',';
            first = false;
            if (encoder_.prettyPrinted) newline(depth + 1);
            write(element, depth + 1);
            flushIfFull();
        }
        if (encoder_.prettyPrinted) {
            // The platform's pretty writer leaves an empty line inside empty containers.
            if (array.empty()) out_ += '\n';
            newline(depth);
        }
        out_ += ']';
    }

    void writeObject(const JSONValue& object, int depth) {
        const auto& members = object.get_ref<const JSONValue::object_t&>();
        // Pointers to the members, so sorting reorders nothing in the tree itself; without
        // sortedKeys the object type's own iteration order is used.
        std::vector<const JSONValue::object_t::value_type*> ordered;
        ordered.reserve(members.size());
        for (const auto& member : members) ordered.push_back(&member);
        if (encoder_.sortedKeys) {
            // UTF-8 byte order is code-point order.
            std::sort(ordered.begin(), ordered.end(), [](const auto* left, const auto* right) {
                return left->first < right->first;
            });
        }
        out_ += '{';
        bool first = true;
        for (const auto* member : ordered) {
            if (!first) out_ += ',';
            first = false;
            if (encoder_.prettyPrinted) newline(depth + 1);
            appendString(out_, member->first, !encoder_.withoutEscapingSlashes);
            // Pretty output puts spaces on both sides of the colon.
            out_ += encoder_.prettyPrinted ? " : " : ":";
            write(member->second, depth + 1);
            flushIfFull();
        }
        if (encoder_.prettyPrinted) {
            if (ordered.empty()) out_ += '\n';
            newline(depth);
        }
        out_ += '}';
    }

    const JSONEncoder& encoder_;
    std::string& out_;
    std::ostream* sink_;
};

// The offset of the first byte outside the text's strings for which `stopsAt(index)` is
// true, or npos; where it is false, `stopsAt` may move `index` on past the bytes it read.
template <typename StopsAt>
std::size_t firstOutsideStrings(std::string_view text, StopsAt stopsAt) {
    // Inside a string a backslash skips the byte after it, so an escaped quote does not end the
    // string; `stopsAt` is asked only about bytes outside strings.
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\') ++index;
            else if (character == '"') inString = false;
        } else if (character == '"') {
            inString = true;
        } else if (stopsAt(index)) {
            return index;
        }
    }
    return std::string_view::npos;
}

// The bracket that opens a container deeper than the cap, found before the parser
// recurses into it.
std::size_t tooDeepOffset(std::string_view text, int limit) {
    // Counts brackets outside strings only; the first opener that makes the depth exceed `limit`
    // is returned. Example: "[[[1]]]" with limit 2 returns offset 2, the third '['. Mismatched
    // brackets are left for the parser to report.
    int depth = 0;
    return firstOutsideStrings(text, [&](std::size_t& index) {
        const char character = text[index];
        if (character == '[' || character == '{') return ++depth > limit;
        if (character == ']' || character == '}') --depth;
        return false;
    });
}

// The first number that overflows a double, as the parser reads numbers. The parser names
// no place for it, and it stops at the first one, all JSON before it.
std::size_t overflowingNumberOffset(std::string_view text) {
    // At a digit or '-', the run of number characters is handed to leadingNumber; an infinite
    // result stops the scan there, as with "1e999", and otherwise the index jumps to the run's
    // last byte so the loop goes on after it.
    return firstOutsideStrings(text, [&](std::size_t& index) {
        const char character = text[index];
        if (character != '-' && (character < '0' || character > '9')) return false;
        const std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", index), text.size());
        const auto number = leadingNumber(text.substr(index, end - index));
        if (number && std::isinf(number->value)) return true;
        index = end - 1;
        return false;
    });
}

JSONSyntaxError syntaxErrorAt(std::string_view text, std::size_t offset, JSONSyntaxError::Problem problem,
                              std::string reason) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t lastNewline = before.rfind('\n');
    const std::size_t lineStart = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
    const auto newlines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    // endedEarly is true only when the offset is the end of the text, meaning the text ran out.
    return JSONSyntaxError(problem, std::move(reason), newlines + 1, offset - lineStart + 1, offset == text.size());
}

// The parser counts the bytes it read, the one it stopped at included (one past the end
// when the text ran out).
JSONSyntaxError syntaxError(std::string_view text, const nlohmann::json::parse_error& error) {
    // Turns the library's count into an offset of the failing byte: byte 5 becomes offset 4, and 0
    // stays 0; the clamp keeps a one-past-the-end count at the end of the text.
    const std::size_t offset = std::min<std::size_t>(error.byte == 0 ? 0 : error.byte - 1, text.size());
    return syntaxErrorAt(text, offset, JSONSyntaxError::Problem::notJSON,
                         std::string("The given data was not valid JSON. ") + error.what());
}

} // namespace

std::string JSONEncoder::serialize(const JSONValue& value) const {
    std::string out;
    // No sink, so the whole text is built in memory and returned.
    Writer(*this, out).write(value, 0);
    return out;
}

void JSONEncoder::serialize(const JSONValue& value, std::ostream& stream) const {
    std::string buffer;
    Writer(*this, buffer, &stream).write(value, 0);
    // Writes whatever is left after the last chunk the writer flushed.
    stream.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

JSONValue JSONDecoder::parse(std::string_view text) {
    // Checking depth first means deeply nested input is refused before the library parser recurses
    // into it.
    if (const std::size_t offset = tooDeepOffset(text, maximumDepth); offset != std::string_view::npos) {
        throw syntaxErrorAt(text, offset, JSONSyntaxError::Problem::nestedTooDeep,
                            "The given data nests deeper than " + std::to_string(maximumDepth) + " levels.");
    }
    try {
        return parseTree(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw syntaxError(text, error);
    } catch (const nlohmann::json::exception& error) {
        std::string reason = std::string("The given data was not valid JSON. ") + error.what();
        if (const std::size_t offset = overflowingNumberOffset(text); offset != std::string_view::npos) {
            throw syntaxErrorAt(text, offset, JSONSyntaxError::Problem::numberOutOfRange, std::move(reason));
        }
        json_detail::throwDataCorrupted({}, std::move(reason));
    }
}

// Standard Base64 alphabet with '=' padding, no line breaks. Example: the two bytes of "Ma" (0x4D
// 0x61) give "TWE=".
std::string base64Encode(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every started group of three bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        const std::uint32_t triple = (bytes[index] << 16) | (bytes[index + 1] << 8) | bytes[index + 2];
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += alphabet[(triple >> 6) & 63];
        out += alphabet[triple & 63];
    }
    // One or two bytes left over give two or three characters, padded with "==" or "=" to four.
    const std::size_t remaining = bytes.size() - index;
    if (remaining == 1) {
        const std::uint32_t triple = bytes[index] << 16;
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += "==";
    } else if (remaining == 2) {
        const std::uint32_t triple = (bytes[index] << 16) | (bytes[index + 1] << 8);
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += alphabet[(triple >> 6) & 63];
        out += '=';
    }
    return out;
}

namespace {

int base64Value(char character) {
    if (character >= 'A' && character <= 'Z') return character - 'A';
    if (character >= 'a' && character <= 'z') return character - 'a' + 26;
    if (character >= '0' && character <= '9') return character - '0' + 52;
    if (character == '+') return 62;
    if (character == '/') return 63;
    // '=' and every other character answer -1, which the decoder treats as invalid except where
    // padding is allowed.
    return -1;
}

} // namespace

std::optional<Data> base64Decode(std::string_view text, Base64Decoding mode) {
    // Drops every byte that is neither in the alphabet nor '=', then decodes what is left
    // strictly; spaces and line breaks are simply removed.
    if (mode == Base64Decoding::ignoreUnknownCharacters) {
        std::string kept;
        kept.reserve(text.size());
        for (const char character : text) {
            if (character == '=' || base64Value(character) >= 0) kept.push_back(character);
        }
        return base64Decode(kept, Base64Decoding::strict);
    }
    // Strict input must be whole groups of four; empty text decodes to empty data, not to null.
    if (text.size() % 4 != 0) return std::nullopt;
    const auto valueOf = base64Value;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int offset = 0; offset < 4; ++offset) {
            const char character = text[index + offset];
            // '=' is accepted only in the final group and only in its third or fourth place;
            // "a===" fails because the second '=' is in place 1.
            if (character == '=' && last && offset >= 2) {
                values[offset] = 0;
                ++padding;
                continue;
            }
            // Once padding has begun, any later non-'=' fails, so "TW=E" is refused.
            if (padding > 0) return std::nullopt;
            values[offset] = valueOf(character);
            if (values[offset] < 0) return std::nullopt;
        }
        const std::uint32_t triple = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back(std::uint8_t(triple >> 16));
        // One '=' drops the last byte and two drop the last two; example: "TWE=" yields 0x4D 0x61.
        if (padding < 2) out.push_back(std::uint8_t(triple >> 8));
        if (padding < 1) out.push_back(std::uint8_t(triple));
    }
    return out;
}

} // namespace brinkvault::platform
