/*
 * Turns a DateFormatter's settings into an ICU SimpleDateFormat and uses it to format, parse or
 * report a pattern. The kind, passed on as an int, decides how the text becomes a pattern: used as
 * written, resolved from a skeleton by a per-thread DateTimePatternGenerator, or read from the
 * locale's date-time instance for two style digits. formatterFor keeps one strict SimpleDateFormat
 * per thread for each combination of kind, locale, time zone and text. Setters return changed
 * copies, so a DateFormatter never changes once made.
 */
#include "platform/DateFormatting.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "platform/ICUSupport.h"
#include "platform/Locale.h"

namespace brinkvault::platform {
namespace {

using icusupport::toUnicodeString;
using icusupport::toUTF8;

// Every ICU object here is built from this locale, so resolving a pattern and formatting with it
// use the same calendar.
icu::Locale gregorianLocale(const std::string& localeIdentifier) {
    icu::Locale locale(localeIdentifier.c_str());
    UErrorCode status = U_ZERO_ERROR;
    // Locales such as th_TH default to another calendar; only Gregorian is modelled.
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

std::optional<icu::UnicodeString> bestPattern(const std::string& skeleton, const std::string& localeIdentifier) {
    // Generators are kept per thread and per locale; when one cannot be created, the skeleton has
    // no pattern, and format then gives empty text.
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

icu::DateFormat::EStyle icuStyle(char style) {
    // The digits follow Style's order as written by withStyles: omitted is '0' and maps to kNone
    // like any other digit, and shortened '1' through complete '4' map to kShort through kFull.
    switch (style - '0') {
    case 1: return icu::DateFormat::kShort;
    case 2: return icu::DateFormat::kMedium;
    case 3: return icu::DateFormat::kLong;
    case 4: return icu::DateFormat::kFull;
    default: return icu::DateFormat::kNone;
    }
}

// The locale's pattern for a date style and a time style, encoded as two digits.
std::optional<icu::UnicodeString> stylePattern(const std::string& styles, const std::string& localeIdentifier) {
    // Both halves omitted, or text that is not two characters, resolves to an empty pattern, which
    // is how both omitted formats to empty text.
    if (styles.size() != 2 || (icuStyle(styles[0]) == icu::DateFormat::kNone &&
                               icuStyle(styles[1]) == icu::DateFormat::kNone)) {
        return icu::UnicodeString();
    }
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icuStyle(styles[0]), icuStyle(styles[1]), gregorianLocale(localeIdentifier)));
    // Only a SimpleDateFormat has a pattern to read; any other instance, or a null one, gives no
    // value.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (simple == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return pattern;
}

std::optional<icu::UnicodeString> resolvedPatternText(int kind, const std::string& text,
                                                      const std::string& localeIdentifier) {
    // kind is Kind's integer value: 1 is a skeleton, 2 the styles, and 0, a fixed pattern, is used
    // as written.
    switch (kind) {
    case 1: return bestPattern(text, localeIdentifier);
    case 2: return stylePattern(text, localeIdentifier);
    default: return toUnicodeString(text);
    }
}

} // namespace

DateFormatter DateFormatter::withPattern(std::string pattern) {
    return DateFormatter(Kind::pattern, std::move(pattern));
}

DateFormatter DateFormatter::withSkeleton(std::string skeleton) {
    return DateFormatter(Kind::skeleton, std::move(skeleton));
}

DateFormatter DateFormatter::withStyles(Style dateStyle, Style timeStyle) {
    std::string styles;
    // Each style becomes one digit; an abbreviated date with a shortened time gives "21".
    styles.push_back(char('0' + int(dateStyle)));
    styles.push_back(char('0' + int(timeStyle)));
    return DateFormatter(Kind::styles, std::move(styles));
}

DateFormatter DateFormatter::locale(std::string localeIdentifier) const {
    // Copying the whole value and changing one field means a formatter shared between callers is
    // never altered.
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
icu::SimpleDateFormat* formatterFor(int kind, const std::string& text, const std::string& localeIdentifier,
                                    const TimeZone& timeZone) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    // The key holds every setting that shapes the ICU object, so a new locale or time zone makes a
    // new entry rather than reusing one built for the old setting; kind 0 with "HH:mm" gives "0|"
    // plus locale, "|", zone, "|HH:mm".
    std::string key = std::to_string(kind) + "|" + localeIdentifier + "|" + timeZone.identifier() + "|" + text;
    return icusupport::perThread(formatters, key, [&]() -> std::unique_ptr<icu::SimpleDateFormat> {
        std::optional<icu::UnicodeString> pattern = resolvedPatternText(kind, text, localeIdentifier);
        if (!pattern) {
            return nullptr;
        }
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(*pattern, gregorianLocale(localeIdentifier), status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        // The zone and strict parsing are fixed when the formatter is made, which is why the zone
        // is part of the key.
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
        formatterFor(int(kind_), text_, localeIdentifier_.value_or(currentLocaleIdentifier()),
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
        formatterFor(int(kind_), text_, localeIdentifier_.value_or(currentLocaleIdentifier()),
                     timeZone_.value_or(TimeZone::current()));
    if (formatter == nullptr) {
        return std::nullopt;
    }
    const icu::UnicodeString input = toUnicodeString(text);
    icu::ParsePosition position(0);
    const UDate milliseconds = formatter->parse(input, position);
    // Parsing succeeds only when ICU reports no error and has used every character; "10:30x" with
    // "HH:mm" stops at index 5 and gives no value.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    return icusupport::fromUDate(milliseconds);
}

std::string DateFormatter::resolvedPattern() const {
    // A fixed pattern comes back as written without touching ICU; the other kinds are resolved for
    // the current locale, and a failed resolution gives empty text.
    if (kind_ == Kind::pattern) {
        return text_;
    }
    const auto pattern = resolvedPatternText(int(kind_), text_, localeIdentifier_.value_or(currentLocaleIdentifier()));
    return pattern ? toUTF8(*pattern) : std::string();
}

} // namespace brinkvault::platform
