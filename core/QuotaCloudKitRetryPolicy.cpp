#include "core/QuotaCloudKitRetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace brinkvault::QuotaCloudKitRetryPolicy {
namespace {

using platform::cloudkit::CloudKitError;
using platform::cloudkit::ErrorCode;

// 2^64 as a double: the first product that no longer fits the result.
constexpr double unsignedRange = 18446744073709551616.0;

// The hint in whole milliseconds, or no value when there is no usable number.
std::optional<std::uint64_t> hintMillis(const CloudKitError& error) {
    const auto entry = error.userInfo().find(CloudKitError::retryAfterKey);
    if (entry == error.userInfo().end()) return std::nullopt;
    if (const auto* integer = std::get_if<std::int64_t>(&entry->second)) {
        if (*integer <= 0) return 0;
        const auto seconds = static_cast<std::uint64_t>(*integer);
        if (seconds > UINT64_MAX / 1000) return std::nullopt;
        return seconds * 1000;
    }
    if (const auto* number = std::get_if<double>(&entry->second)) {
        const double product = *number * 1000.0;
        // NaN and infinities have no millisecond count; neither has a product past
        // the top of the range. Both fall back to the computed delay.
        if (!std::isfinite(product) || product >= unsignedRange) return std::nullopt;
        if (product <= 0) return 0;
        return static_cast<std::uint64_t>(product);
    }
    return std::nullopt;  // a text, or anything else that is not a number
}

} // namespace

bool shouldRetry(const CloudKitError& error) {
    switch (error.code()) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::serverRecordChanged:
    case ErrorCode::zoneBusy:
    case ErrorCode::serverResponseLost: return true;
    default: return false;
    }
}

std::uint64_t retryDelayMillis(const CloudKitError& error, std::int64_t attempt, std::uint64_t baseMillis,
                               std::uint64_t capMillis) {
    if (const auto hint = hintMillis(error)) return std::max(*hint, baseMillis);
    const std::int64_t exponent = std::clamp<std::int64_t>(attempt, 1, 17) - 1;
    const std::uint64_t delay = baseMillis << exponent;
    return std::min(delay, capMillis);
}

} // namespace brinkvault::QuotaCloudKitRetryPolicy
