#pragma once
// Text views. A text is a run list: verbatim strings, localizable keys with typed
// arguments, dates in a platform style and inline symbol images, each with its own
// font and colour; `+` joins texts into one paragraph.
//
//   Text("Brinkvault")                 // a string literal is a localizable key
//   Text::verbatim(provider.name)      // data is always shown as it is
//   Text(std::string(...))             // a std::string is verbatim too
//   Text(LocalizedStringKey("%lld / %lld", {page + 1, pageCount}))
//   Text(Image::systemName("gauge.with.dots.needle.bottom.50percent")) + Text(" Brinkvault · ")
//
// Keys are looked up with the environment's string table; without an entry the key
// itself is the format. Only a key is ever read as a format: arguments and verbatim
// strings are inserted as they are.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/Date.h"
#include "platform/ui/View.h"

namespace brinkvault::platform::ui {

class Image;

// One interpolated value of a localizable key: an integer (for "%lld", "%d"), a number
// (for "%f", "%.1f") or a string (for "%@").
class FormatArgument {
public:
    FormatArgument(int value) : value_(static_cast<std::int64_t>(value)) {}              // NOLINT
    FormatArgument(long value) : value_(static_cast<std::int64_t>(value)) {}             // NOLINT
    FormatArgument(long long value) : value_(static_cast<std::int64_t>(value)) {}        // NOLINT
    FormatArgument(double value) : value_(value) {}                                      // NOLINT
    FormatArgument(std::string value) : value_(std::move(value)) {}                      // NOLINT
    FormatArgument(const char* value) : value_(std::string(value ? value : "")) {}       // NOLINT

    const std::variant<std::int64_t, double, std::string>& value() const { return value_; }

private:
    std::variant<std::int64_t, double, std::string> value_;
};

struct LocalizedStringKey {
    std::string key;
    std::vector<FormatArgument> arguments;

    LocalizedStringKey(const char* literalKey) : key(literalKey ? literalKey : "") {}  // NOLINT
    LocalizedStringKey(std::string formatKey, std::vector<FormatArgument> values)
        : key(std::move(formatKey)), arguments(std::move(values)) {}
};

// Fills a format ("%lld / %lld", "Long %@", "%1$@ %2$lld", "%.1f%%") with typed
// arguments. Unknown or mismatched specifiers insert the argument's plain text;
// missing arguments insert nothing. Never hands outside text to a C formatter.
std::string formatLocalized(std::string_view format, const std::vector<FormatArgument>& arguments);

enum class DateStyle { time, date };

struct TextRun {
    enum class Kind { verbatim, localized, date, symbol };
    Kind kind = Kind::verbatim;
    std::string text;  // the string, the key or the symbol name
    std::vector<FormatArgument> arguments;
    Date date;
    DateStyle dateStyle = DateStyle::time;

    // Styles of this run; absent ones come from the environment.
    std::optional<Font> font;
    std::optional<FontWeight> fontWeight;
    bool italic = false;
    std::optional<bool> monospacedDigit;
    std::optional<ShapeStyle> foregroundStyle;
    std::optional<double> kerning;
    std::optional<double> tracking;
    double baselineOffset = 0;
};

class Text : public View {
public:
    // A string literal is a localizable key (no arguments).
    template <size_t N>
    Text(const char (&key)[N]) : Text(LocalizedStringKey(key)) {}  // NOLINT
    Text(LocalizedStringKey key);                                   // NOLINT
    // A std::string is shown verbatim.
    Text(std::string verbatim);                                     // NOLINT
    static Text verbatim(std::string text);
    // A date in the given style, formatted with the environment's locale and time zone.
    Text(Date date, DateStyle style);
    // A symbol image inline with the text, sized by the text's font.
    Text(const Image& image);  // NOLINT

    Text operator+(const Text& other) const;

    // Run styles; a run keeps any style it was given before, as inner modifiers win.
    Text font(const Font& font) const;
    Text fontWeight(FontWeight weight) const;
    Text bold() const { return fontWeight(FontWeight::bold); }
    Text italic() const;
    Text monospacedDigit() const;
    Text foregroundStyle(const ShapeStyle& style) const;
    Text foregroundColor(const Color& color) const { return foregroundStyle(color); }
    Text kerning(double kerning) const;
    Text tracking(double tracking) const;
    Text baselineOffset(double offset) const;

    const std::vector<TextRun>& runs() const;

private:
    explicit Text(std::vector<TextRun> runs);
    template <typename Change>
    Text withRuns(Change change) const;
};

} // namespace brinkvault::platform::ui
