#pragma once
// One quota window of a provider: how much of it is used and when it resets.
// A plain value; copies are independent and may cross threads freely.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

// What kind of window this is; stored as the case name.
enum class QuotaWindowSemantic {
    rollingSession,
    fixedCycle,
    usageCategory,
    perModel,
    creditsBalance,
    generic,
};

std::string_view toString(QuotaWindowSemantic semantic);
// Exact, case-sensitive match of a case name; anything else leaves `semantic` alone and gives false.
bool fromString(std::string_view text, QuotaWindowSemantic& semantic);

struct QuotaWindow {
    std::string id;
    std::string label;
    double usedPercent = 0; // as produced; not clamped
    std::optional<platform::Date> resetsAt;
    std::optional<std::int64_t> windowMinutes;
    std::optional<std::string> sourceDescription;
    std::int64_t importance = 0; // lower is more important
    QuotaWindowSemantic semantic = QuotaWindowSemantic::generic;
    std::optional<std::string> modelSlug;

    // usedPercent / 100 clamped to 0…1.
    double progress() const;
    // 100 − usedPercent, raised to 0 when negative; no upper clamp.
    double remainingPercent() const;

    bool operator==(const QuotaWindow&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaWindow decode(const platform::JSONDecodingContainer& container);
};

// Stable sort by importance ascending (the order a provider's constructor imposes).
void sortWindowsByImportance(std::vector<QuotaWindow>& windows);

// Stable sort by importance ascending, then usedPercent descending: the priority order.
void sortWindowsByImportanceThenUsage(std::vector<QuotaWindow>& windows);

// Hash over all nine fields, consistent with ==.
std::size_t hashValue(const QuotaWindow& window);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaWindow> {
    std::size_t operator()(const brinkvault::QuotaWindow& window) const noexcept { return brinkvault::hashValue(window); }
};
