#pragma once
// Pure helpers over a provider's quota windows and over provider names: the display
// order of windows with one window per quota period, the merge of two providers'
// windows, and the pieces the circular accessories build short labels from.
// No state; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaWindow.h"

namespace brinkvault {

// The provider's windows in display order (windowSortsBefore, stable), keeping the
// first window of each identity key.
std::vector<QuotaWindow> sortedDistinctWindows(const ProviderQuota& provider);

// Lower importance first, then the shorter nominal length (windowMinutes; without it 300
// for importance 0, 10080 for importance 1, importance + 20160 otherwise), then the
// fuller window.
bool windowSortsBefore(const QuotaWindow& first, const QuotaWindow& second);

// "minutes:<windowMinutes>", or "reset:<ISO 8601 instant or nil>-importance:<importance>".
std::string windowIdentityKey(const QuotaWindow& window);

// One window per (id, label, windowMinutes or -1, reset instant to the second or none):
// a later duplicate replaces the kept one when its importance is lower or its used
// percentage higher. In order of first appearance; callers must not rely on it.
std::vector<QuotaWindow> mergedDistinctWindows(const std::vector<QuotaWindow>& windows);

// Whether any scalar is a CJK unified ideograph (including extension A), hiragana,
// katakana or a Hangul syllable.
bool containsCJKCharacters(std::string_view text);

// The non-empty pieces between whitespace characters.
std::vector<std::string> splitOnWhitespace(std::string_view text);

// The first user-perceived character; none for an empty text.
std::optional<std::string> firstCharacter(std::string_view text);

} // namespace brinkvault
