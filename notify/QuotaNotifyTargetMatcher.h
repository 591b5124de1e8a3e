#pragma once
// Whether an envelope's target device key addresses a given device. Pure; any thread.

#include <optional>
#include <set>
#include <string>

namespace brinkvault::QuotaNotifyTargetMatcher {

// No target, a blank one, "*", "all" or "broadcast" address every device; else the
// device's own key or one of its platform words (after trimming and lower-casing both).
bool matches(const std::optional<std::string>& target, const std::string& deviceKey);

// The platform words of a key already trimmed and lower-cased (prefix tests are
// case-sensitive): iOS words for "ios…", "iphone…", "ipad…"; Mac words for "mac…";
// otherwise the key alone.
std::set<std::string> platformAliases(const std::string& deviceKey);

} // namespace brinkvault::QuotaNotifyTargetMatcher
