#pragma once
// A checked index of one JSON text: every value of the document as a node, in document
// order, with its place in the text and, for numbers, its parsed value. Typed decoding
// (JSONDecoder::decode) reads a document through it instead of building a tree of
// allocated values: one pass over the text, one array of nodes that is reused, and
// strings copied once, straight into the decoded value.
//
// The grammar is exactly that of the tree parser JSONDecoder::parse uses (nlohmann's):
// build() accepts only texts that parser accepts and gives every number the type (signed,
// unsigned, floating) and value that parser gives it. A text it is not sure of (a
// byte-order mark, a NUL byte, a number outside double's range, nesting deeper than
// JSONDecoder::maximumDepth, a text of 4 GiB or more) it refuses, as it refuses every
// invalid text; the caller then hands the text to the tree parser, so every error keeps
// that parser's words.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace brinkvault::platform {

class JSONTape {
public:
    enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, floating, string, array, object };

    struct Node {
        Type type = Type::null;
        // A Boolean's value; for a string, whether its text holds an escape sequence.
        bool flag = false;
        // The value's bytes are text[begin, end); for a string, the bytes between its quotes.
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        // The node after this value and everything inside it.
        std::uint32_t next = 0;
        union {
            std::int64_t integer;
            std::uint64_t unsignedInteger;
            double floating;
        };
        Node() : integer(0) {}
    };

    static constexpr std::uint32_t npos = std::numeric_limits<std::uint32_t>::max();
    static constexpr int maximumDepth = 512;

    // Indexes `text`, which must outlive every use of the tape. False when the text is not
    // JSON as the tree parser reads it, or when the tape leaves the text to that parser.
    bool build(std::string_view text);

    std::string_view text() const { return text_; }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::uint32_t root() const { return 0; }

    // An object's members: `first` gives the key node of the first (npos when the object is
    // empty), the value node of a key is key + 1, and `nextMember` the following key (npos
    // after the last).
    std::uint32_t firstMember(std::uint32_t object) const {
        return nodes_[object].next == object + 1 ? npos : object + 1;
    }
    std::uint32_t nextMember(std::uint32_t object, std::uint32_t key) const {
        const std::uint32_t after = nodes_[key + 1].next;
        return after == nodes_[object].next ? npos : after;
    }
    // An array's elements, in the same manner.
    std::uint32_t firstElement(std::uint32_t array) const {
        return nodes_[array].next == array + 1 ? npos : array + 1;
    }
    std::uint32_t nextElement(std::uint32_t array, std::uint32_t element) const {
        const std::uint32_t after = nodes_[element].next;
        return after == nodes_[array].next ? npos : after;
    }
    std::size_t elementCount(std::uint32_t array) const;

    // The value node of the object's member named `key`, npos when there is none. Of
    // repeated keys the last one counts, as in the tree parser's objects.
    std::uint32_t findMember(std::uint32_t object, std::string_view key) const;

    // A string node's text with its escape sequences decoded.
    std::string string(std::uint32_t node) const;
    bool stringEquals(std::uint32_t node, std::string_view text) const;
    // The whole text of a value, as the tree parser would read it on its own.
    std::string_view valueText(std::uint32_t node) const;

    // The capacity kept between documents; a larger tape is freed after use.
    static constexpr std::size_t retainedNodes = 1 << 16;
    void releaseExcess();

private:
    std::string_view text_;
    std::vector<Node> nodes_;
};

// A tape for one decode on this thread, reused between decodes; a nested decode gets a
// tape of its own.
class JSONTapeLease {
public:
    JSONTapeLease();
    ~JSONTapeLease();
    JSONTapeLease(const JSONTapeLease&) = delete;
    JSONTapeLease& operator=(const JSONTapeLease&) = delete;

    JSONTape& operator*() const { return *tape_; }
    JSONTape* operator->() const { return tape_; }

private:
    JSONTape* tape_;
};

} // namespace brinkvault::platform
