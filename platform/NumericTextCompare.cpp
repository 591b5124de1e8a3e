#include "platform/Text.h"

namespace brinkvault::platform {

namespace numeric_text_compare {
namespace {

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// The digit run starting at `index`, without its leading zeros; moves `index` past it.
std::string_view significantDigits(std::string_view text, std::size_t& index) {
    const std::size_t start = index;
    while (index < text.size() && isDigit(text[index])) ++index;
    std::size_t first = start;
    while (first < index && text[first] == '0') ++first;
    return text.substr(first, index - first);
}

} // namespace
} // namespace numeric_text_compare

std::weak_ordering numericCompare(std::string_view left, std::string_view right) {
    using numeric_text_compare::isDigit;
    std::size_t leftIndex = 0;
    std::size_t rightIndex = 0;
    while (leftIndex < left.size() && rightIndex < right.size()) {
        if (isDigit(left[leftIndex]) && isDigit(right[rightIndex])) {
            // Runs of any length compare by value: the longer significant run is larger,
            // equal lengths compare digit by digit.
            const auto leftRun = numeric_text_compare::significantDigits(left, leftIndex);
            const auto rightRun = numeric_text_compare::significantDigits(right, rightIndex);
            if (leftRun.size() != rightRun.size()) return leftRun.size() <=> rightRun.size();
            if (const auto order = leftRun.compare(rightRun); order != 0) return order <=> 0;
            continue;
        }
        // UTF-8 bytes order as the code points they encode.
        const auto leftByte = static_cast<unsigned char>(left[leftIndex]);
        const auto rightByte = static_cast<unsigned char>(right[rightIndex]);
        if (leftByte != rightByte) return leftByte <=> rightByte;
        ++leftIndex;
        ++rightIndex;
    }
    const bool leftEnded = leftIndex >= left.size();
    const bool rightEnded = rightIndex >= right.size();
    if (leftEnded && rightEnded) return std::weak_ordering::equivalent;
    return leftEnded ? std::weak_ordering::less : std::weak_ordering::greater;
}

} // namespace brinkvault::platform
