#include "widget/WindowListHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_set>

#include "platform/Date.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"

namespace brinkvault {
namespace {

// The length a window stands for when ordering, in minutes.
std::int64_t nominalLength(const QuotaWindow& window) {
    if (window.windowMinutes) return *window.windowMinutes;
    if (window.importance == 0) return 300;
    if (window.importance == 1) return 10080;
    constexpr std::int64_t offset = 20160;
    // Saturates instead of overflowing; such a window simply sorts last.
    if (window.importance > std::numeric_limits<std::int64_t>::max() - offset) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return window.importance + offset;
}

// Higher used percentage first; a NaN counts as the emptiest, so the order stays strict.
bool isFuller(double first, double second) {
    if (std::isnan(first)) return false;
    if (std::isnan(second)) return true;
    return first > second;
}

std::string resetText(const QuotaWindow& window, std::string_view absent) {
    return window.resetsAt ? platform::ISO8601::format(*window.resetsAt) : std::string(absent);
}

} // namespace

bool windowSortsBefore(const QuotaWindow& first, const QuotaWindow& second) {
    if (first.importance != second.importance) return first.importance < second.importance;
    const std::int64_t firstLength = nominalLength(first);
    const std::int64_t secondLength = nominalLength(second);
    if (firstLength != secondLength) return firstLength < secondLength;
    return isFuller(first.usedPercent, second.usedPercent);
}

std::string windowIdentityKey(const QuotaWindow& window) {
    if (window.windowMinutes) return "minutes:" + std::to_string(*window.windowMinutes);
    return "reset:" + resetText(window, "nil") + "-importance:" + std::to_string(window.importance);
}

std::vector<QuotaWindow> sortedDistinctWindows(const ProviderQuota& provider) {
    std::vector<QuotaWindow> sorted = provider.windows;
    std::stable_sort(sorted.begin(), sorted.end(), windowSortsBefore);
    std::vector<QuotaWindow> distinct;
    std::unordered_set<std::string> seenKeys;
    for (auto& window : sorted) {
        if (seenKeys.insert(windowIdentityKey(window)).second) distinct.push_back(std::move(window));
    }
    return distinct;
}

std::vector<QuotaWindow> mergedDistinctWindows(const std::vector<QuotaWindow>& windows) {
    // The four parts are kept apart rather than joined with "|", so an id or label that
    // contains "|" can never make two different windows look alike.
    using Signature = std::tuple<std::string, std::string, std::int64_t, std::string>;
    std::map<Signature, std::size_t> slotOfSignature;
    std::vector<QuotaWindow> merged;
    for (const auto& window : windows) {
        Signature signature{window.id, window.label, window.windowMinutes.value_or(-1), resetText(window, "none")};
        const auto [slot, inserted] = slotOfSignature.try_emplace(std::move(signature), merged.size());
        if (inserted) {
            merged.push_back(window);
            continue;
        }
        QuotaWindow& stored = merged[slot->second];
        if (window.importance < stored.importance || stored.usedPercent < window.usedPercent) stored = window;
    }
    return merged;
}

bool containsCJKCharacters(std::string_view text) {
    for (const char32_t scalar : platform::unicodeScalars(text)) {
        const bool isCJK = (scalar >= 0x4E00 && scalar <= 0x9FFF) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
                           (scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0xAC00 && scalar <= 0xD7AF);
        if (isCJK) return true;
    }
    return false;
}

std::vector<std::string> splitOnWhitespace(std::string_view text) {
    // A character is whitespace when its first scalar is, as the platform classes
    // characters; "\r\n" is one such character.
    std::vector<std::string> pieces;
    std::string piece;
    for (auto& character : platform::graphemes(text)) {
        const auto scalars = platform::unicodeScalars(character);
        if (!scalars.empty() && platform::isWhitespace(scalars.front())) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += character;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::optional<std::string> firstCharacter(std::string_view text) { return platform::firstGrapheme(text); }

} // namespace brinkvault
