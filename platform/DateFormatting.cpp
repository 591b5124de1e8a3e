#include "platform/DateFormatting.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "platform/ICUSupport.h"
#include "platform/Locale.h"

namespace brinkvault::platform {
namespace {

using icusupport::toUnicodeString;
using icusupport::toUTF8;

icu::Locale gregorianLocale(const std::string& localeIdentifier) {
    icu::Locale locale(localeIdentifier.c_str());
    UErrorCode status = U_ZERO_ERROR;
    // Locales such as th_TH default to another calendar; only Gregorian is modelled.
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

std::optional<icu::UnicodeString> bestPattern(const std::string& skeleton, const std::string& localeIdentifier) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    icu::DateTimePatternGenerator* generator =
        icusupport::perThread(generators, localeIdentifier, [&]() -> std::unique_ptr<icu::DateTimePatternGenerator> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> made(
                icu::DateTimePatternGenerator::createInstance(gregorianLocale(localeIdentifier), status));
            return U_SUCCESS(status) ? std::move(made) : nullptr;
        });
    if (generator == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = generator->getBestPattern(toUnicodeString(skeleton), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return pattern;
}

} // namespace

DateFormatter DateFormatter::withPattern(std::string pattern) {
    return DateFormatter(Kind::pattern, std::move(pattern));
}

DateFormatter DateFormatter::withSkeleton(std::string skeleton) {
    return DateFormatter(Kind::skeleton, std::move(skeleton));
}

DateFormatter DateFormatter::locale(std::string localeIdentifier) const {
    DateFormatter copy = *this;
    copy.localeIdentifier_ = std::move(localeIdentifier);
    return copy;
}

DateFormatter DateFormatter::timeZone(TimeZone timeZone) const {
    DateFormatter copy = *this;
    copy.timeZone_ = std::move(timeZone);
    return copy;
}

namespace {

// The ICU formatter of this thread for the settings in effect now; null when ICU
// cannot build one (a malformed pattern).
icu::SimpleDateFormat* formatterFor(bool isSkeleton, const std::string& text, const std::string& localeIdentifier,
                                    const TimeZone& timeZone) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    std::string key = (isSkeleton ? "s|" : "p|") + localeIdentifier + "|" + timeZone.identifier() + "|" + text;
    return icusupport::perThread(formatters, key, [&]() -> std::unique_ptr<icu::SimpleDateFormat> {
        std::optional<icu::UnicodeString> pattern =
            isSkeleton ? bestPattern(text, localeIdentifier) : std::optional(toUnicodeString(text));
        if (!pattern) {
            return nullptr;
        }
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(*pattern, gregorianLocale(localeIdentifier), status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        made->setTimeZone(*timeZone.zone().zone);
        made->setLenient(false);
        return made;
    });
}

} // namespace

std::string DateFormatter::format(Date date) const {
    const auto milliseconds = icusupport::toUDate(date);
    if (!milliseconds) {
        return {};
    }
    icu::SimpleDateFormat* formatter =
        formatterFor(kind_ == Kind::skeleton, text_, localeIdentifier_.value_or(currentLocaleIdentifier()),
                     timeZone_.value_or(TimeZone::current()));
    if (formatter == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    formatter->format(*milliseconds, text);
    return toUTF8(text);
}

std::optional<Date> DateFormatter::parse(std::string_view text) const {
    icu::SimpleDateFormat* formatter =
        formatterFor(kind_ == Kind::skeleton, text_, localeIdentifier_.value_or(currentLocaleIdentifier()),
                     timeZone_.value_or(TimeZone::current()));
    if (formatter == nullptr) {
        return std::nullopt;
    }
    const icu::UnicodeString input = toUnicodeString(text);
    icu::ParsePosition position(0);
    const UDate milliseconds = formatter->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return icusupport::fromUDate(milliseconds);
}

std::string DateFormatter::resolvedPattern() const {
    if (kind_ == Kind::pattern) {
        return text_;
    }
    const auto pattern = bestPattern(text_, localeIdentifier_.value_or(currentLocaleIdentifier()));
    return pattern ? toUTF8(*pattern) : std::string();
}

} // namespace brinkvault::platform
