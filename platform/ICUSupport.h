#pragma once
// Conversions between our UTF-8 texts and dates and ICU's UTF-16 strings and UDate;
// for the platform's own .cpp files, not for code above the platform.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <unicode/timezone.h>
#include <unicode/utext.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "platform/Date.h"
#include "platform/TimeZone.h"

namespace brinkvault::platform {

struct TimeZone::Zone {
    std::string identifier;
    std::unique_ptr<const icu::TimeZone> zone; // only const members are used, from any thread
};

namespace icusupport {

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};
using UTextPointer = std::unique_ptr<UText, UTextCloser>;

// Invalid UTF-8 becomes U+FFFD, as the platform's decoding of bytes does.
inline icu::UnicodeString toUnicodeString(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ICU counts milliseconds since 1970; no value for a date ICU cannot hold.
inline std::optional<UDate> toUDate(Date date) {
    const double milliseconds = date.timeIntervalSince1970() * 1000.0;
    if (!std::isfinite(milliseconds)) {
        return std::nullopt;
    }
    return milliseconds;
}

inline Date fromUDate(UDate milliseconds) {
    return Date::fromTimeIntervalSince1970(milliseconds / 1000.0);
}

// ICU's formatters, collators and break iterators keep state while they work, so each
// thread keeps its own, built once per key. `cache` must be thread_local. The cache is
// bounded because keys (locales, patterns) can come from outside. Returns null when
// `make` does.
template <typename Object, typename Make>
Object* perThread(std::unordered_map<std::string, std::unique_ptr<Object>>& cache, const std::string& key,
                  Make&& make) {
    constexpr std::size_t limit = 64;
    if (const auto found = cache.find(key); found != cache.end()) {
        return found->second.get();
    }
    std::unique_ptr<Object> made = make();
    if (made == nullptr) {
        return nullptr;
    }
    if (cache.size() >= limit) {
        cache.clear();
    }
    return cache.emplace(key, std::move(made)).first->second.get();
}

} // namespace icusupport
} // namespace brinkvault::platform
