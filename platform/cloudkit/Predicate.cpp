/*
 * Turns the platform's predicate format text into Predicate trees, tests those trees against
 * records, and writes them back out as text. FormatParser reads the text once with a single
 * cursor, takes placeholder arguments in order, and builds comparison and conjunction nodes
 * through the Predicate factories. Evaluation reads each comparison's field through
 * comparableValue, which falls back to the record's system dates. It then orders the two values
 * with compareFieldValues before applying the operator. predicateFormat, operatorText and
 * literalText render a tree and put nested conjunctions in parentheses so their grouping is kept.
 */
#include "platform/cloudkit/Predicate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/CLocale.h"
#include "platform/Text.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Record.h"
#include "platform/AsciiCharacters.h"

namespace brinkvault::platform::cloudkit {
namespace {

// Every parse failure ends here, and the message quotes the whole format text. Being noreturn lets
// parseOperator end without a return statement.
[[noreturn]] void failFormat(std::string_view formatText, const std::string& reason) {
    throw CloudKitError(ErrorCode::invalidArguments,
                        "Unable to parse the predicate format \"" + std::string(formatText) + "\": " + reason);
}

// A small recursive-descent reader of the supported subset:
//   predicate  := conjunct (("AND" | "&&") conjunct)*
//   conjunct   := "TRUEPREDICATE" | "(" predicate ")" | key operator value
//   value      := "%@" | quoted text | number
class FormatParser {
public:
    // The arguments are taken by value so that parseValue can hand out each one as its %@ is
    // reached.
    FormatParser(std::string_view text, std::vector<FieldValue> arguments)
        : text_(text), arguments_(std::move(arguments)) {}

    // Both checks run after the tree is built. "a == %@ b" fails on leftover text, and "a == 1"
    // given one argument fails because the argument was never used.
    Predicate parse() {
        Predicate result = parseConjunction();
        skipSpace();
        if (position_ != text_.size()) failFormat(text_, "unexpected text at offset " + std::to_string(position_));
        if (nextArgument_ != arguments_.size()) failFormat(text_, "more arguments than placeholders");
        return result;
    }

private:
    // Reads conjuncts joined by AND or &&. Whitespace before a joiner is skipped here, and
    // parseConjunct skips it again before the next conjunct.
    Predicate parseConjunction() {
        std::vector<Predicate> parts;
        parts.push_back(parseConjunct());
        while (true) {
            skipSpace();
            if (consumeKeyword("AND") || consume("&&")) {
                parts.push_back(parseConjunct());
                continue;
            }
            break;
        }
        // A lone conjunct is returned unwrapped, so "(a == 1)" parses to the same comparison as "a
        // == 1". "a == 1 AND (b == 2 AND c == 3)" gives a conjunction whose second part is itself
        // a conjunction.
        if (parts.size() == 1) return std::move(parts.front());
        return Predicate::conjunction(std::move(parts));
    }

    // Parentheses are tried first, then TRUEPREDICATE, and anything else must be key, operator,
    // value. "(TRUEPREDICATE)" is therefore a true predicate.
    Predicate parseConjunct() {
        skipSpace();
        if (consume("(")) {
            Predicate inner = parseConjunction();
            skipSpace();
            if (!consume(")")) failFormat(text_, "missing \")\"");
            return inner;
        }
        if (consumeKeyword("TRUEPREDICATE")) return Predicate::truePredicate();
        const std::string key = parseKey();
        skipSpace();
        const Predicate::Comparison comparison = parseOperator();
        skipSpace();
        return Predicate::comparison(key, comparison, parseValue());
    }

    // A key is a run of ASCII letters, digits, '_' and '.', so "a.b_2" is one key. A key must hold
    // at least one character.
    std::string parseKey() {
        const std::size_t start = position_;
        while (position_ < text_.size()) {
            const char character = text_[position_];
            if (isAsciiLetterOrDigit(character) || character == '_' || character == '.') {
                ++position_;
            } else {
                break;
            }
        }
        if (start == position_) failFormat(text_, "expected a key at offset " + std::to_string(start));
        const std::string key(text_.substr(start, position_ - start));
        // Rejecting these words as keys makes "NOT a == 1" fail with a clear message instead of a
        // confusing operator error. A trailing "OR b == 2" already fails in parse as unexpected
        // text.
        if (key == "OR" || key == "NOT" || key == "AND") failFormat(text_, "\"" + key + "\" is not supported");
        return key;
    }

    // "==" is tried before "=<" and "=>", so "==" is never split. The bare "=" comes last, after
    // every two-character form that starts with '='.
    Predicate::Comparison parseOperator() {
        using Comparison = Predicate::Comparison;
        // Longest spellings first, so "<=" is not read as "<".
        if (consume("==")) return Comparison::equal;
        if (consume("!=") || consume("<>")) return Comparison::notEqual;
        if (consume("<=") || consume("=<")) return Comparison::lessOrEqual;
        if (consume(">=") || consume("=>")) return Comparison::greaterOrEqual;
        if (consume("<")) return Comparison::less;
        if (consume(">")) return Comparison::greater;
        if (consume("=")) return Comparison::equal;
        // No operator matched, for example "a ~ 1". The offset points at the first unread
        // character.
        failFormat(text_, "expected a comparison operator at offset " + std::to_string(position_));
    }

    // Values come from three sources: the next argument for %@, a quoted literal when the next
    // character is a quote, and otherwise a number. So a bare word such as "abc" fails in
    // parseNumber.
    FieldValue parseValue() {
        if (consume("%@")) {
            if (nextArgument_ >= arguments_.size()) failFormat(text_, "a placeholder has no argument");
            return arguments_[nextArgument_++];
        }
        if (position_ < text_.size() && (text_[position_] == '"' || text_[position_] == '\'')) return parseQuoted();
        return parseNumber();
    }

    // Either quote character opens a literal, and only the same character closes it, so "it's"
    // inside double quotes needs no escape.
    FieldValue parseQuoted() {
        const char quote = text_[position_++];
        std::string value;
        while (position_ < text_.size() && text_[position_] != quote) {
            // A backslash keeps the character after it literally: 'it\'s' reads as it's. A
            // backslash as the very last character is kept and the literal is then reported
            // unterminated.
            if (text_[position_] == '\\' && position_ + 1 < text_.size()) ++position_;
            value.push_back(text_[position_++]);
        }
        if (position_ >= text_.size()) failFormat(text_, "unterminated text literal");
        ++position_;
        return FieldValue(std::move(value));
    }

    // The scan accepts an optional sign, digits, and any '.', 'e' or 'E', with a sign allowed
    // right after an exponent letter. Any '.' or exponent marks the literal as floating.
    FieldValue parseNumber() {
        const std::size_t start = position_;
        if (position_ < text_.size() && (text_[position_] == '-' || text_[position_] == '+')) ++position_;
        bool isFloating = false;
        while (position_ < text_.size()) {
            const char character = text_[position_];
            if (isAsciiDigit(character)) {
                ++position_;
            } else if (character == '.' || character == 'e' || character == 'E') {
                isFloating = true;
                ++position_;
                if (character != '.' && position_ < text_.size() && (text_[position_] == '-' || text_[position_] == '+')) {
                    ++position_;
                }
            } else {
                break;
            }
        }
        const std::string literal(text_.substr(start, position_ - start));
        // A sign with no digits, or no characters at all, is not a value, for example "a == " or
        // "a == -".
        if (literal.empty() || literal == "-" || literal == "+") failFormat(text_, "expected a value at offset " + std::to_string(start));
        // Read in the C locale whatever LC_NUMERIC says; an integer too large for 64 bits reads as a double.
        if (!isFloating) {
            // std::from_chars rejects a leading '+', so it is dropped here. A leading '-' is kept
            // and parsed. "+12" reads 12.
            const std::string_view digits = std::string_view(literal).substr(literal.front() == '+' ? 1 : 0);
            std::int64_t integer = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), integer);
            // The integer path succeeds only when from_chars consumes every digit. "12" becomes
            // int64 12, while an overflow such as "99999999999999999999" drops through to
            // leadingNumber.
            if (error == std::errc() && end == digits.data() + digits.size()) return FieldValue(integer);
        }
        const auto number = leadingNumber(literal);
        // leadingNumber must consume the whole literal and stay in range. "1.2.3" scans as one
        // literal but fails here because the number stops after "1.2".
        if (!number || number->length != literal.size() || number->outOfRange) {
            failFormat(text_, "bad number \"" + literal + "\"");
        }
        return FieldValue(number->value);
    }

    void skipSpace() {
        while (position_ < text_.size() && isAsciiWhitespace(text_[position_])) ++position_;
    }

    // A plain prefix match with no word-boundary check, suited to punctuation such as "&&", "("
    // and operators.
    bool consume(std::string_view token) {
        if (text_.substr(position_, token.size()) != token) return false;
        position_ += token.size();
        return true;
    }

    // A keyword matches only as a whole word, so a key such as "ANDROID" stays a key.
    bool consumeKeyword(std::string_view keyword) {
        if (text_.substr(position_, keyword.size()) != keyword) return false;
        const std::size_t after = position_ + keyword.size();
        if (after < text_.size()) {
            const char next = text_[after];
            if (isAsciiLetterOrDigit(next) || next == '_') return false;
        }
        position_ = after;
        return true;
    }

    std::string_view text_;
    std::vector<FieldValue> arguments_;
    std::size_t position_ = 0;
    std::size_t nextArgument_ = 0;
};

// Gives the canonical spelling, so "=<" and "<>" are written back as "<=" and "!=".
const char* operatorText(Predicate::Comparison comparison) {
    switch (comparison) {
    case Predicate::Comparison::equal: return "==";
    case Predicate::Comparison::notEqual: return "!=";
    case Predicate::Comparison::less: return "<";
    case Predicate::Comparison::lessOrEqual: return "<=";
    case Predicate::Comparison::greater: return ">";
    case Predicate::Comparison::greaterOrEqual: return ">=";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Writes a value as format text. Text is double-quoted with escapes that parseQuoted undoes, dates
// become a CAST of their reference-date seconds, and other kinds use debugDescription.
std::string literalText(const FieldValue& value) {
    if (const auto* text = value.asText()) {
        std::string quoted = "\"";
        for (char character : *text) {
            if (character == '"' || character == '\\') quoted.push_back('\\');
            quoted.push_back(character);
        }
        return quoted + "\"";
    }
    // CLocaleScope keeps snprintf writing '.' as the decimal point whatever the locale is. %.17g
    // keeps enough digits to round-trip a double.
    if (const auto* date = value.asDate()) {
        const CLocaleScope cNumbers;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "CAST(%.17g, \"NSDate\")", date->timeIntervalSinceReferenceDate());
        return buffer;
    }
    return value.debugDescription();
}

} // namespace

Predicate::Predicate() = default;

Predicate Predicate::comparison(std::string key, Comparison comparison, FieldValue value) {
    Predicate predicate;
    predicate.kind_ = Kind::comparison;
    predicate.key_ = std::move(key);
    predicate.comparison_ = comparison;
    // The value lives behind a shared pointer to const, so copies of a predicate point at the same
    // FieldValue.
    predicate.value_ = std::make_shared<const FieldValue>(std::move(value));
    return predicate;
}

Predicate Predicate::conjunction(std::vector<Predicate> predicates) {
    Predicate predicate;
    predicate.kind_ = Kind::conjunction;
    predicate.subpredicates_ = std::move(predicates);
    return predicate;
}

Predicate Predicate::format(std::string_view formatText, std::vector<FieldValue> arguments) {
    return FormatParser(formatText, std::move(arguments)).parse();
}

// Predicates without a value (true or conjunction) return a shared int64 zero, so the accessor can
// always hand back a reference.
const FieldValue& Predicate::value() const {
    static const FieldValue none{std::int64_t{0}};
    return value_ ? *value_ : none;
}

// A real field named "creationDate" shadows the system date. The caller supplies
// systemValueStorage so that the returned pointer stays valid after this function returns, and
// each call overwrites it.
const FieldValue* comparableValue(const Record& record, const std::string& key, FieldValue& systemValueStorage) {
    if (const FieldValue* field = record.get(key)) return field;
    if (key == "creationDate" && record.creationDate()) {
        systemValueStorage = FieldValue(*record.creationDate());
        return &systemValueStorage;
    }
    if (key == "modificationDate" && record.modificationDate()) {
        systemValueStorage = FieldValue(*record.modificationDate());
        return &systemValueStorage;
    }
    return nullptr;
}

// Numbers of both kinds compare with each other, text compares with text, and dates compare with
// dates. Any other pairing gives no order.
std::optional<int> compareFieldValues(const FieldValue& left, const FieldValue& right) {
    auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    if (left.isNumber() && right.isNumber()) {
        // Two int64 values are compared exactly. A mixed pair is compared as doubles: 3 against
        // 2.5 becomes 3.0 against 2.5 and gives 1.
        if (left.asInt64() && right.asInt64()) return order(*left.asInt64(), *right.asInt64());
        const double a = left.asInt64() ? static_cast<double>(*left.asInt64()) : *left.asDouble();
        const double b = right.asInt64() ? static_cast<double>(*right.asInt64()) : *right.asDouble();
        if (std::isnan(a) || std::isnan(b)) return std::nullopt;
        return order(a, b);
    }
    // std::string::compare orders byte by byte, and the result is squeezed to -1, 0 or 1.
    if (left.asText() && right.asText()) {
        const int result = left.asText()->compare(*right.asText());
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    if (left.asDate() && right.asDate()) {
        const double a = left.asDate()->timeIntervalSinceReferenceDate();
        const double b = right.asDate()->timeIntervalSinceReferenceDate();
        if (std::isnan(a) || std::isnan(b)) return std::nullopt;
        return order(a, b);
    }
    return std::nullopt;
}

// A conjunction stops at its first false part. An empty conjunction is true, like TRUEPREDICATE.
bool Predicate::evaluate(const Record& record) const {
    switch (kind_) {
    case Kind::truePredicate: return true;
    case Kind::conjunction:
        for (const auto& part : subpredicates_) {
            if (!part.evaluate(record)) return false;
        }
        return true;
    case Kind::comparison: break;
    }
    FieldValue storage{std::int64_t{0}};
    const FieldValue* field = comparableValue(record, key_, storage);
    // A missing field fails every operator, including != .
    if (!field) return false;
    const std::optional<int> order = compareFieldValues(*field, value());
    if (!order) {
        // Values without an order (bytes, references) can still be equal.
        if (field->kind() != value().kind()) return false;
        if (comparison_ == Comparison::equal) return *field == value();
        if (comparison_ == Comparison::notEqual) return !(*field == value());
        return false;
    }
    switch (comparison_) {
    case Comparison::equal: return *order == 0;
    case Comparison::notEqual: return *order != 0;
    case Comparison::less: return *order < 0;
    case Comparison::lessOrEqual: return *order <= 0;
    case Comparison::greater: return *order > 0;
    case Comparison::greaterOrEqual: return *order >= 0;
    }
    return false;
}

// Keys are gathered from the whole tree, and the set merges repeats. TRUEPREDICATE adds none.
void Predicate::collectKeys(std::set<std::string>& keys) const {
    if (kind_ == Kind::comparison) keys.insert(key_);
    for (const auto& part : subpredicates_) part.collectKeys(keys);
}

// The output is readable by format() except for dates, whose CAST form the parser does not accept.
std::string Predicate::predicateFormat() const {
    switch (kind_) {
    case Kind::truePredicate: return "TRUEPREDICATE";
    case Kind::comparison: return key_ + " " + operatorText(comparison_) + " " + literalText(value());
    case Kind::conjunction: {
        std::string text;
        for (const auto& part : subpredicates_) {
            if (!text.empty()) text += " AND ";
            // Only nested conjunctions get parentheses. conjunction[a == 1, conjunction[b == 2, c
            // == 3]] prints as a == 1 AND (b == 2 AND c == 3).
            const bool nested = part.kind() == Kind::conjunction;
            text += nested ? "(" + part.predicateFormat() + ")" : part.predicateFormat();
        }
        // An empty conjunction prints as TRUEPREDICATE, which matches how it evaluates.
        return text.empty() ? "TRUEPREDICATE" : text;
    }
    }
    return {};
}

// Comparison is structural: the same kind, then the same fields. The valueless kinds compare equal
// through the shared zero from value().
bool Predicate::operator==(const Predicate& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::truePredicate: return true;
    case Kind::comparison: return key_ == other.key_ && comparison_ == other.comparison_ && value() == other.value();
    // Vector equality recurses into each part in order, so "a AND b" differs from "b AND a".
    case Kind::conjunction: return subpredicates_ == other.subpredicates_;
    }
    return false;
}

} // namespace brinkvault::platform::cloudkit
