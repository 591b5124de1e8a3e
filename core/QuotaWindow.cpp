/*
 * Implements the quota window value: turning its semantic into a case name and back, clamped
 * progress and remaining figures, field-by-field JSON encoding and decoding, two stable sorts and
 * a hash. One name table serves both directions of the semantic conversion. The hash takes the
 * semantic through that same name text, and it folds zero so that equal windows hash alike.
 */
#include "core/QuotaWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace brinkvault {

namespace {

// There is one entry per enum case. toString and fromString both scan this table in order, so a
// case left out here prints as "generic" and its name is rejected by fromString.
constexpr std::array<std::pair<QuotaWindowSemantic, std::string_view>, 6> semanticNames{{
    {QuotaWindowSemantic::rollingSession, "rollingSession"},
    {QuotaWindowSemantic::fixedCycle, "fixedCycle"},
    {QuotaWindowSemantic::usageCategory, "usageCategory"},
    {QuotaWindowSemantic::perModel, "perModel"},
    {QuotaWindowSemantic::creditsBalance, "creditsBalance"},
    {QuotaWindowSemantic::generic, "generic"},
}};

// Usage descending as a strict weak order even when a value is NaN: NaN goes last, so
// a window built with a NaN figure cannot upset the sort.
bool usesMore(double lhs, double rhs) {
    // A NaN on the left never comes first. With NaN on both sides neither comes first, so the
    // stable sort keeps their input order.
    if (std::isnan(lhs)) return false;
    if (std::isnan(rhs)) return true;
    return lhs > rhs;
}

void combineHash(std::size_t& seed, std::size_t value) {
    // Mixes each value into the running seed, so the order of the combineHash calls below is part
    // of the hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Equal doubles must hash alike: 0.0 == -0.0.
std::size_t hashDouble(double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); }

template <typename T, typename Hash>
std::size_t hashOptional(const std::optional<T>& value, Hash hash) {
    // An absent optional adds 0. A present one adds hash * 31 + 1, which keeps most present values
    // apart from absence.
    return value ? hash(*value) * 31 + 1 : 0;
}

} // namespace

std::string_view toString(QuotaWindowSemantic semantic) {
    for (const auto& [candidate, name] : semanticNames) {
        if (candidate == semantic) return name;
    }
    // Reached only for a value outside the table, such as an integer cast to the enum.
    return "generic";
}

bool fromString(std::string_view text, QuotaWindowSemantic& semantic) {
    for (const auto& [candidate, name] : semanticNames) {
        if (name == text) {
            semantic = candidate;
            return true;
        }
    }
    return false;
}

double QuotaWindow::progress() const {
    const double fraction = usedPercent / 100.0;
    // For example, 150 becomes 1.5 and then 1.0, and -20 becomes 0.0. Because of how std::min and
    // std::max compare, a NaN usedPercent comes through as NaN.
    return std::max(std::min(fraction, 1.0), 0.0);
}

// For example, 130 used gives 0, while -20 used gives 120.
double QuotaWindow::remainingPercent() const { return std::max(100.0 - usedPercent, 0.0); }

void QuotaWindow::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("label", label);
    container.encode("usedPercent", usedPercent);
    // Optional fields are written only when present. decode reads them back with decodeIfPresent,
    // so an absent field returns as nullopt.
    container.encodeIfPresent("resetsAt", resetsAt);
    container.encodeIfPresent("windowMinutes", windowMinutes);
    container.encodeIfPresent("sourceDescription", sourceDescription);
    container.encode("importance", importance);
    container.encode("semantic", semantic);
    container.encodeIfPresent("modelSlug", modelSlug);
}

QuotaWindow QuotaWindow::decode(const platform::JSONDecodingContainer& container) {
    QuotaWindow window;
    window.id = container.decode<std::string>("id");
    window.label = container.decode<std::string>("label");
    window.usedPercent = container.decode<double>("usedPercent");
    window.resetsAt = container.decodeIfPresent<platform::Date>("resetsAt");
    window.windowMinutes = container.decodeIfPresent<std::int64_t>("windowMinutes");
    window.sourceDescription = container.decodeIfPresent<std::string>("sourceDescription");
    window.importance = container.decode<std::int64_t>("importance");
    window.semantic = container.decode<QuotaWindowSemantic>("semantic");
    window.modelSlug = container.decodeIfPresent<std::string>("modelSlug");
    return window;
}

void sortWindowsByImportance(std::vector<QuotaWindow>& windows) {
    // Windows with equal importance keep the order they came in.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const QuotaWindow& lhs, const QuotaWindow& rhs) { return lhs.importance < rhs.importance; });
}

void sortWindowsByImportanceThenUsage(std::vector<QuotaWindow>& windows) {
    std::stable_sort(windows.begin(), windows.end(), [](const QuotaWindow& lhs, const QuotaWindow& rhs) {
        if (lhs.importance != rhs.importance) return lhs.importance < rhs.importance;
        // For example, two windows with importance 1 at 80 and 40 percent end up with the 80
        // percent window first.
        return usesMore(lhs.usedPercent, rhs.usedPercent);
    });
}

std::size_t hashValue(const QuotaWindow& window) {
    const std::hash<std::string_view> hashText;
    // A date is hashed by its seconds since the reference date, passed through hashDouble.
    const auto hashDate = [](platform::Date date) { return hashDouble(date.timeIntervalSinceReferenceDate()); };
    std::size_t seed = 0;
    combineHash(seed, hashText(window.id));
    combineHash(seed, hashText(window.label));
    combineHash(seed, hashDouble(window.usedPercent));
    combineHash(seed, hashOptional(window.resetsAt, hashDate));
    combineHash(seed, hashOptional(window.windowMinutes, std::hash<std::int64_t>{}));
    combineHash(seed, hashOptional(window.sourceDescription, hashText));
    combineHash(seed, std::hash<std::int64_t>{}(window.importance));
    // The semantic is hashed by its case name, not by its underlying integer.
    combineHash(seed, hashText(toString(window.semantic)));
    combineHash(seed, hashOptional(window.modelSlug, hashText));
    return seed;
}

} // namespace brinkvault
