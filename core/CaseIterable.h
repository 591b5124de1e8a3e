#pragma once
// Enumerations stored as their case names. Each one lists its cases with their texts
// once, in declaration order, by specialising CaseTable; the text conversions and the
// list of all cases come from that table, so the two can never disagree.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace brinkvault {

// Specialised per enumeration with
//     static constexpr std::array<std::pair<Enum, std::string_view>, N> cases{...};
template <typename Enum>
struct CaseTable;

// Every case in declaration order.
template <typename Enum>
constexpr auto allCases() {
    constexpr auto& table = CaseTable<Enum>::cases;
    std::array<Enum, table.size()> result{};
    for (std::size_t index = 0; index < table.size(); ++index) result[index] = table[index].first;
    return result;
}

template <typename Enum>
constexpr std::string_view caseName(Enum value) {
    for (const auto& [candidate, name] : CaseTable<Enum>::cases) {
        if (candidate == value) return name;
    }
    return {};
}

// Exact, case-sensitive; any other text leaves `value` alone and gives false.
template <typename Enum>
constexpr bool caseFromName(std::string_view text, Enum& value) {
    for (const auto& [candidate, name] : CaseTable<Enum>::cases) {
        if (name == text) {
            value = candidate;
            return true;
        }
    }
    return false;
}

} // namespace brinkvault
