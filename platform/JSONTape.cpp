/*
 * Checks JSON text in one pass and records it as a flat tape of nodes in document order, so values
 * can be read without building a tree. Each node holds byte offsets into the text, and a
 * container's next is the index just past its last descendant, so a whole subtree is skipped in
 * one step. A string keeps a flag saying whether it holds escapes, and string and stringEquals
 * decode only then. build returns false on anything it cannot mirror exactly, leaving that text to
 * the tree parser, and JSONTapeLease reuses one spare tape per thread so repeated builds keep
 * their node storage.
 */
#include "platform/JSONTape.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>

namespace brinkvault::platform {
namespace {

using Byte = unsigned char;

constexpr bool isWhitespace(Byte byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
constexpr bool isDigit(Byte byte) { return byte >= '0' && byte <= '9'; }

// Bytes a string holds as they are: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> plainStringBytes = [] {
    std::array<bool, 256> table{};
    // Bytes below 0x20 must be escaped in JSON and bytes from 0x80 begin UTF-8 sequences, so both
    // stay false and fall through to the slower checks in scanString.
    for (int byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
    return table;
}();

int hexValue(Byte byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// The four hex digits at `position`, or -1.
int hex4(const Byte* data, std::size_t size, std::size_t position) {
    // Fewer than four bytes left means the escape is cut off: with size 10 and position 8 only two
    // remain, so the result is -1.
    if (size - position < 4) return -1;
    int value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        const int digit = hexValue(data[position + index]);
        if (digit < 0) return -1;
        // Each digit shifts in four bits: "00e9" gives 0, 0, 0x0E and then 0xE9.
        value = (value << 4) | digit;
    }
    return value;
}

bool inRange(const Byte* data, std::size_t size, std::size_t position, Byte low, Byte high) {
    // A position past the end counts as out of range, so a sequence cut off by the end of the text
    // fails.
    return position < size && data[position] >= low && data[position] <= high;
}

// The well-formed UTF-8 sequences of RFC 3629, as the tree parser's lexer checks them:
// advances past the sequence that starts at `position`, or fails.
bool skipUTF8Sequence(const Byte* data, std::size_t size, std::size_t& position) {
    const Byte lead = data[position];
    // The narrowed second-byte ranges below reject overlong forms (E0, F0), UTF-16 surrogates (ED)
    // and code points above 0x10FFFF (F4); C0, C1, F5 and above, and stray continuation bytes fail
    // outright.
    Byte secondLow = 0x80, secondHigh = 0xBF;
    std::size_t continuation = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead == 0xE0) {
        continuation = 2;
        secondLow = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        continuation = 2;
    } else if (lead == 0xED) {
        continuation = 2;
        secondHigh = 0x9F;
    } else if (lead == 0xF0) {
        continuation = 3;
        secondLow = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation = 3;
    } else if (lead == 0xF4) {
        continuation = 3;
        secondHigh = 0x8F;
    } else {
        return false;
    }
    // Only the second byte uses the narrowed range; the remaining continuation bytes all take
    // 80..BF.
    if (!inRange(data, size, position + 1, secondLow, secondHigh)) return false;
    for (std::size_t index = 2; index <= continuation; ++index) {
        if (!inRange(data, size, position + index, 0x80, 0xBF)) return false;
    }
    // For a lead of E2 there are two continuation bytes, so position moves on by three.
    position += continuation + 1;
    return true;
}

// Past one escape sequence (position at its backslash), checking it as the lexer does:
// a high surrogate must be followed by an escaped low one, a low one never stands alone.
bool skipEscape(const Byte* data, std::size_t size, std::size_t& position) {
    // A backslash as the last byte has nothing to escape.
    if (position + 1 >= size) return false;
    switch (data[position + 1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': position += 2; return true;
    case 'u': {
        const int unit = hex4(data, size, position + 2);
        if (unit < 0) return false;
        position += 6;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (size - position < 2 || data[position] != '\\' || data[position + 1] != 'u') return false;
            const int low = hex4(data, size, position + 2);
            // A bad digit makes hex4 return -1, which also fails this range test.
            if (low < 0xDC00 || low > 0xDFFF) return false;
            position += 6;
        }
        return true;
    }
    default: return false;
    }
}

void appendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // Two bytes for code points below 0x800: 0xE9 becomes 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Decodes the escapes of a string the tape has checked.
std::string unescaped(std::string_view raw) {
    // Runs only on text skipEscape has already accepted, so the byte after each backslash and the
    // hex digits need no further bounds or validity checks.
    const auto* data = reinterpret_cast<const Byte*>(raw.data());
    const std::size_t size = raw.size();
    std::string out;
    out.reserve(size);
    std::size_t position = 0;
    while (position < size) {
        const std::size_t run = position;
        while (position < size && data[position] != '\\') ++position;
        // Runs without escapes are copied in one append instead of byte by byte.
        out.append(raw.data() + run, position - run);
        if (position >= size) break;
        const Byte kind = data[position + 1];
        position += 2;
        switch (kind) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            std::uint32_t codePoint = static_cast<std::uint32_t>(hex4(data, size, position));
            position += 4;
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                // The low surrogate's digits start two bytes on, past its backslash and 'u'.
                const auto low = static_cast<std::uint32_t>(hex4(data, size, position + 2));
                position += 6;
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUTF8(out, codePoint);
            break;
        }
        default: out += static_cast<char>(kind); // '"', '\\' and '/'
        }
    }
    return out;
}

// One spare per thread, so leases on different threads never share a tape and need no locking.
thread_local std::unique_ptr<JSONTape> spareTape;

} // namespace

// Succeeds only when the text is exactly one value with nothing but whitespace after it; text_
// keeps only a view, so the text must outlive every read from the tape.
bool JSONTape::build(std::string_view text) {
    text_ = text;
    nodes_.clear();
    // Offsets are 32-bit. A byte-order mark is left to the tree parser.
    if (text.size() >= npos || text.empty() || static_cast<Byte>(text.front()) == 0xEF) return false;
    const auto* const data = reinterpret_cast<const Byte*>(text.data());
    const std::size_t size = text.size();
    std::size_t position = 0;
    // Holds node indices; the depth check before each push keeps writes inside the array.
    std::uint32_t open[maximumDepth]; // the containers not yet closed, outermost first
    int depth = 0;

    const auto skipWhitespace = [&] {
        while (position < size && isWhitespace(data[position])) ++position;
    };
    const auto push = [&](Type type) -> Node& {
        // The returned reference is used only before the next push, since emplace_back may
        // reallocate nodes_.
        Node& node = nodes_.emplace_back();
        node.type = type;
        node.begin = static_cast<std::uint32_t>(position);
        // Next defaults to the index just past this node, which is right for a scalar; close
        // overwrites it for containers.
        node.next = static_cast<std::uint32_t>(nodes_.size());
        return node;
    };
    // A string whose opening quote is at `position`.
    const auto scanString = [&]() -> bool {
        Node& node = push(Type::string);
        // Start is the first content byte after the opening quote.
        const std::size_t start = ++position;
        bool escaped = false;
        while (true) {
            while (position < size && plainStringBytes[data[position]]) ++position;
            if (position >= size) return false;
            const Byte byte = data[position];
            if (byte == '"') break;
            if (byte == '\\') {
                escaped = true;
                if (!skipEscape(data, size, position)) return false;
            } else if (byte < 0x20 || !skipUTF8Sequence(data, size, position)) {
                return false;
            }
        }
        // Begin and end bound the content without quotes; valueText adds them back.
        node.begin = static_cast<std::uint32_t>(start);
        node.end = static_cast<std::uint32_t>(position);
        // With no escapes, string can return the raw bytes without decoding.
        node.flag = escaped;
        ++position;
        return true;
    };
    // A number that starts at `position`, typed as the tree parser types it: integers
    // without a sign are unsigned, with one signed, and either becomes a double when it
    // does not fit 64 bits.
    const auto scanNumber = [&]() -> bool {
        Node& node = push(Type::integer);
        const std::size_t start = position;
        const bool negative = data[position] == '-';
        if (negative) ++position;
        if (position >= size) return false;
        // A leading zero takes one digit only: in "01" the '1' is left over and afterValue rejects
        // it.
        if (data[position] == '0') {
            ++position;
        } else if (isDigit(data[position])) {
            while (position < size && isDigit(data[position])) ++position;
        } else {
            return false;
        }
        // A fraction or exponent makes a double even for whole values, so "1.0" and "1e2" are
        // floating.
        bool integral = true;
        if (position < size && data[position] == '.') {
            integral = false;
            ++position;
            if (position >= size || !isDigit(data[position])) return false;
            while (position < size && isDigit(data[position])) ++position;
        }
        if (position < size && (data[position] == 'e' || data[position] == 'E')) {
            integral = false;
            ++position;
            if (position < size && (data[position] == '+' || data[position] == '-')) ++position;
            if (position >= size || !isDigit(data[position])) return false;
            while (position < size && isDigit(data[position])) ++position;
        }
        const char* const first = text.data() + start;
        const char* const last = text.data() + position;
        node.end = static_cast<std::uint32_t>(position);
        if (integral) {
            if (negative) {
                // An integer that does not fit, such as "18446744073709551616", fails here and
                // falls through to the double below.
                const auto result = std::from_chars(first, last, node.integer);
                if (result.ec == std::errc() && result.ptr == last) return true;
            } else {
                const auto result = std::from_chars(first, last, node.unsignedInteger);
                if (result.ec == std::errc() && result.ptr == last) {
                    node.type = Type::unsignedInteger;
                    return true;
                }
            }
        }
        // A double out of range (which the tree parser refuses, or reads as a denormal or
        // zero) is left to that parser.
        node.type = Type::floating;
        // A double out of range sets an error code, so build fails.
        const auto result = std::from_chars(first, last, node.floating);
        return result.ec == std::errc() && result.ptr == last;
    };
    const auto scanLiteral = [&](std::string_view literal, Type type, bool flag) -> bool {
        // Only the literal's own bytes are checked; in "truex" the trailing 'x' is rejected later
        // by afterValue.
        if (size - position < literal.size() || std::memcmp(data + position, literal.data(), literal.size()) != 0) {
            return false;
        }
        Node& node = push(type);
        node.flag = flag;
        position += literal.size();
        node.end = static_cast<std::uint32_t>(position);
        return true;
    };
    const auto close = [&] {
        // Pops the innermost open container. Its end is one past the closing bracket, and its next
        // becomes the current node count, the index just after its last descendant.
        Node& container = nodes_[open[--depth]];
        container.end = static_cast<std::uint32_t>(++position);
        container.next = static_cast<std::uint32_t>(nodes_.size());
    };

// The parse is a loop over three states (value, key, afterValue) joined by goto, so nesting uses
// the open array rather than the call stack.
value:
    skipWhitespace();
    if (position >= size) return false;
    switch (data[position]) {
    case '{':
    case '[': {
        if (depth == maximumDepth) return false;
        const bool object = data[position] == '{';
        push(object ? Type::object : Type::array);
        open[depth++] = static_cast<std::uint32_t>(nodes_.size() - 1);
        ++position;
        skipWhitespace();
        // An empty container closes at once; "[1,]" still fails because the comma leads to value,
        // where ']' falls to the default case.
        if (position < size && data[position] == (object ? '}' : ']')) {
            close();
            goto afterValue;
        }
        if (object) goto key;
        goto value;
    }
    case '"':
        if (!scanString()) return false;
        goto afterValue;
    case 't':
        if (!scanLiteral("true", Type::boolean, true)) return false;
        goto afterValue;
    case 'f':
        if (!scanLiteral("false", Type::boolean, false)) return false;
        goto afterValue;
    case 'n':
        if (!scanLiteral("null", Type::null, false)) return false;
        goto afterValue;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (!scanNumber()) return false;
        goto afterValue;
    default: return false;
    }

key:
    skipWhitespace();
    // A key is a string node followed directly by its value node, so an object's children
    // alternate key and value on the tape, as findMember relies on.
    if (position >= size || data[position] != '"' || !scanString()) return false;
    skipWhitespace();
    if (position >= size || data[position] != ':') return false;
    ++position;
    goto value;

afterValue:
    skipWhitespace();
    // Once the top value is complete, only trailing whitespace may follow.
    if (depth == 0) return position == size;
    if (position >= size) return false;
    {
        // The innermost open container decides whether a comma leads to a key or a value.
        const bool object = nodes_[open[depth - 1]].type == Type::object;
        const Byte byte = data[position];
        if (byte == ',') {
            ++position;
            if (object) goto key;
            goto value;
        }
        if (byte != (object ? '}' : ']')) return false;
        close();
    }
    goto afterValue;
}

std::size_t JSONTape::elementCount(std::uint32_t array) const {
    std::size_t count = 0;
    // Counts by visiting the elements one at a time, so the cost grows with the array's length.
    for (std::uint32_t element = firstElement(array); element != npos; element = nextElement(array, element)) ++count;
    return count;
}

std::uint32_t JSONTape::findMember(std::uint32_t object, std::string_view key) const {
    std::uint32_t found = npos;
    const std::uint32_t end = nodes_[object].next;
    // Member indexes a key node, member + 1 is its value, and that value's next jumps over its
    // subtree to the next key. The scan does not stop at a match, so a duplicate key yields its
    // last value: for {"a":1,"a":2} the keys are nodes 1 and 3, and 4 is returned.
    for (std::uint32_t member = object + 1; member < end; member = nodes_[member + 1].next) {
        if (stringEquals(member, key)) found = member + 1;
    }
    return found;
}

std::string JSONTape::string(std::uint32_t index) const {
    const Node& node = nodes_[index];
    const std::string_view raw = text_.substr(node.begin, node.end - node.begin);
    // Only strings flagged as escaped pay for decoding.
    return node.flag ? unescaped(raw) : std::string(raw);
}

bool JSONTape::stringEquals(std::uint32_t index, std::string_view text) const {
    const Node& node = nodes_[index];
    // An unescaped string is compared byte for byte without allocating; an escaped one is decoded
    // first.
    if (!node.flag) {
        return node.end - node.begin == text.size() &&
               std::memcmp(text_.data() + node.begin, text.data(), text.size()) == 0;
    }
    return string(index) == text;
}

std::string_view JSONTape::valueText(std::uint32_t index) const {
    const Node& node = nodes_[index];
    // For a string, begin - 1 is the opening quote and the extra two bytes take in both quotes.
    if (node.type == Type::string) return text_.substr(node.begin - 1, node.end - node.begin + 2);
    return text_.substr(node.begin, node.end - node.begin);
}

void JSONTape::releaseExcess() {
    text_ = {};
    // Storage up to retainedNodes is kept for the next build; only a larger buffer is freed.
    if (nodes_.capacity() > retainedNodes) {
        // Swapping with an empty vector releases the capacity, which clear alone keeps.
        std::vector<Node>().swap(nodes_);
    } else {
        nodes_.clear();
    }
}

// Takes the thread's spare tape if there is one; a nested lease on the same thread gets a new
// tape.
JSONTapeLease::JSONTapeLease() : tape_(spareTape ? spareTape.release() : new JSONTape) {}

JSONTapeLease::~JSONTapeLease() {
    tape_->releaseExcess();
    // Keeps at most one spare per thread: the first tape returned fills the empty slot and any
    // later one is deleted.
    if (!spareTape) {
        spareTape.reset(tape_);
    } else {
        delete tape_;
    }
}

} // namespace brinkvault::platform
