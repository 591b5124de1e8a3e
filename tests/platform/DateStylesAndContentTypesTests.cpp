// The platform's date and time styles, content types by file-name extension, and the
// year range of ISO 8601 dates in JSON.

#include <gtest/gtest.h>

#include "platform/DateFormatting.h"
#include "platform/FileDocument.h"
#include "platform/JSON.h"
#include "platform/Locale.h"

namespace brinkvault::platform {
namespace date_styles_and_content_types_tests {

// The override gives en_US in UTC, so 14:30Z prints as 2:30 with a narrow no-break space before
// PM, and both styles omitted give an empty string.
TEST(DateStyles, MediumDateAndShortTimeFollowTheLocale) {
    const Date date = Date::fromTimeIntervalSince1970(1772721000.0); // 2026-03-05T14:30:00Z
    using Style = DateFormatter::Style;
    ScopedLocaleOverride english{"en_US", "UTC", {"en"}};
    EXPECT_EQ(DateFormatter::withStyles(Style::abbreviated, Style::omitted).format(date), "Mar 5, 2026");
    EXPECT_EQ(DateFormatter::withStyles(Style::omitted, Style::shortened).format(date), "2:30\u202FPM");
    EXPECT_EQ(DateFormatter::withStyles(Style::abbreviated, Style::shortened).format(date),
              "Mar 5, 2026, 2:30\u202FPM");
    EXPECT_EQ(DateFormatter::withStyles(Style::omitted, Style::omitted).format(date), "");
    {
        // This override also moves the zone to Berlin, one hour ahead in winter, so the time
        // prints as 15:30 in 24-hour form.
        ScopedLocaleOverride german{LocaleOverride{std::string("de_DE"), std::string("Europe/Berlin"), std::nullopt}};
        EXPECT_EQ(DateFormatter::withStyles(Style::omitted, Style::shortened).format(date), "15:30");
    }
    // After the German block ends, setting only the formatter's locale keeps the outer UTC zone,
    // giving 14:30 in German form.
    EXPECT_EQ(DateFormatter::withStyles(Style::omitted, Style::shortened).locale("de_DE").format(date), "14:30");
}

// Lookup ignores the extension's case, and unknown extensions give nullopt. The markdown mapping
// is switched back on at the end so later tests still see it.
TEST(ContentTypes, ByFileNameExtension) {
    EXPECT_EQ(contentTypeForFilenameExtension("json"), "public.json");
    EXPECT_EQ(contentTypeForFilenameExtension("HTML"), "public.html");
    EXPECT_EQ(contentTypeForFilenameExtension("txt"), "public.plain-text");
    EXPECT_EQ(contentTypeForFilenameExtension("md"), "net.daringfireball.markdown");
    EXPECT_EQ(contentTypeForFilenameExtension("zzz"), std::nullopt);
    setMarkdownContentTypeKnownForTesting(false);
    EXPECT_EQ(contentTypeForFilenameExtension("md"), std::nullopt);
    setMarkdownContentTypeKnownForTesting(true);
}

// Years must fit four digits. 253402300799 is the last second of year 9999 and one more fails,
// -62167219201 is one second before year 0000 begins, and NaN fails as well.
TEST(ISO8601JSONDates, YearsOutsideFourDigitsFailToEncode) {
    JSONEncoder encoder;
    encoder.dateEncodingStrategy = DateCodingStrategy::iso8601;
    EXPECT_EQ(encoder.encodeToString(Date::distantPast()), "\"0000-12-30T00:00:00Z\"");
    EXPECT_EQ(encoder.encodeToString(Date::fromTimeIntervalSince1970(253402300799.0)), "\"9999-12-31T23:59:59Z\"");
    EXPECT_THROW(encoder.encodeToString(Date::fromTimeIntervalSince1970(253402300800.0)), EncodingError);
    EXPECT_THROW(encoder.encodeToString(Date::fromTimeIntervalSince1970(-62167219201.0)), EncodingError);
    EXPECT_THROW(encoder.encodeToString(Date(std::nan(""))), EncodingError);
}

}  // namespace date_styles_and_content_types_tests
} // namespace brinkvault::platform
