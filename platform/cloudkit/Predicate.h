#pragma once
// A query predicate: always true, a comparison of one field with a value, or the
// conjunction of several predicates. Built directly or parsed from the platform's
// format text ("targetMacKey == %@", "createdAt < %@ AND sortKey > %@",
// "TRUEPREDICATE"), where each %@ takes the next argument. Arguments stay values:
// nothing of them is ever re-read as format text.
// Comparisons hold on text (code-point order), numbers (integers and doubles
// compared as numbers) and dates; a field that is missing, or of another kind than
// the value, never matches. The keys "creationDate" and "modificationDate" read
// the record's system dates when the record has no field of that name.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloudkit/FieldValue.h"

namespace brinkvault::platform::cloudkit {

class Record;

class Predicate {
public:
    enum class Kind { truePredicate, comparison, conjunction };
    enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

    // TRUEPREDICATE.
    Predicate();
    static Predicate truePredicate() { return Predicate(); }
    static Predicate comparison(std::string key, Comparison comparison, FieldValue value);
    static Predicate conjunction(std::vector<Predicate> predicates);

    // Parses the format text; throws CloudKitError (invalidArguments) for text it
    // cannot read, an unknown operator, or a placeholder without an argument.
    static Predicate format(std::string_view formatText, std::vector<FieldValue> arguments = {});

    Kind kind() const { return kind_; }
    const std::string& key() const { return key_; }
    Comparison comparisonOperator() const { return comparison_; }
    const FieldValue& value() const;
    const std::vector<Predicate>& subpredicates() const { return subpredicates_; }

    bool evaluate(const Record& record) const;

    // The keys the predicate reads.
    void collectKeys(std::set<std::string>& keys) const;

    // The platform's format text with the values written in: "targetMacKey == \"a\"".
    std::string predicateFormat() const;

    bool operator==(const Predicate& other) const;

private:
    Kind kind_ = Kind::truePredicate;
    std::string key_;
    Comparison comparison_ = Comparison::equal;
    std::shared_ptr<const FieldValue> value_;
    std::vector<Predicate> subpredicates_;
};

// Reads a field for comparison: the field itself, else the system dates under their
// platform key names. Null when the record has neither.
const FieldValue* comparableValue(const Record& record, const std::string& key, FieldValue& systemValueStorage);

// Orders two values of one comparable kind: negative, zero or positive; no value
// when they cannot be compared (different kinds, bytes, references, lists, NaN).
std::optional<int> compareFieldValues(const FieldValue& left, const FieldValue& right);

} // namespace brinkvault::platform::cloudkit
