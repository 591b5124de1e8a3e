/*
 * Builds text views as run lists and fills localizable formats with typed arguments.
 * formatLocalized walks the format itself and rebuilds each specifier from only flags, width,
 * precision and a checked conversion letter. Only that rebuilt spec and a typed value reach
 * snprintf; anything else is inserted as plain text. Each constructor wraps its runs in a shared
 * TextNode. Style modifiers copy the runs, fill in only styles a run lacks, and return a new Text,
 * so styles applied earlier win.
 */
#include "platform/ui/Text.h"

#include <charconv>
#include <cstddef>
#include <cstdio>

#include "platform/CLocale.h"
#include "platform/ui/Image.h"
#include "platform/ui/Node.h"

namespace brinkvault::platform::ui {
namespace {

// Wraps the runs in a new TextNode; every Text here keeps its runs in such a node, which runs()
// reads back.
std::shared_ptr<const Node> textNode(std::vector<TextRun> runs) {
    auto node = std::make_shared<TextNode>();
    node->runs = std::move(runs);
    return node;
}

// The variant has exactly three alternatives, so after the integer and double checks the string
// get cannot throw. A double uses "%g" in the C locale, so 2.5 gives "2.5" whatever the user's
// locale.
std::string plainText(const FormatArgument& argument) {
    const auto& value = argument.value();
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    if (const auto* number = std::get_if<double>(&value)) {
        const CLocaleScope cNumbers;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", *number);
        return buffer;
    }
    return std::get<std::string>(value);
}

// The printf flag characters; only these are copied into the rebuilt spec.
bool isFlag(char character) {
    return character == '-' || character == '+' || character == ' ' || character == '#' || character == '0';
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

} // namespace

std::string formatLocalized(std::string_view format, const std::vector<FormatArgument>& arguments) {
    // The format comes from a string table at run time, so no search for "%f" finds its
    // conversions: all of them are made in the C locale.
    const CLocaleScope cNumbers;
    std::string result;
    size_t nextArgument = 0;
    size_t position = 0;
    while (position < format.size()) {
        const char character = format[position];
        if (character != '%') {
            result.push_back(character);
            ++position;
            continue;
        }
        if (position + 1 < format.size() && format[position + 1] == '%') {
            result.push_back('%');
            position += 2;
            continue;
        }
        // % [n$] [flags] [width] [.precision] [length] conversion
        size_t cursor = position + 1;
        std::optional<size_t> explicitIndex;
        {
            size_t digitsEnd = cursor;
            while (digitsEnd < format.size() && isDigit(format[digitsEnd])) ++digitsEnd;
            // An explicit index needs one to three digits followed by '$'. Otherwise the digits
            // stay unread and are taken as the width, so "%12d" keeps width 12.
            if (digitsEnd > cursor && digitsEnd < format.size() && format[digitsEnd] == '$' && digitsEnd - cursor < 4) {
                std::size_t index = 0;
                std::from_chars(format.data() + cursor, format.data() + digitsEnd, index);
                explicitIndex = index;
                cursor = digitsEnd + 1;
            }
        }
        std::string spec = "%";
        while (cursor < format.size() && isFlag(format[cursor])) spec.push_back(format[cursor++]);
        size_t widthDigits = 0;
        // The width is capped at three digits. In "%1234d" the fourth digit becomes the
        // conversion, is rejected, and "%1234" is copied as text, followed by "d".
        while (cursor < format.size() && isDigit(format[cursor]) && widthDigits < 3) {
            spec.push_back(format[cursor++]);
            ++widthDigits;
        }
        if (cursor < format.size() && format[cursor] == '.') {
            spec.push_back(format[cursor++]);
            size_t precisionDigits = 0;
            // The precision is capped at two digits, which keeps the output within the buffer.
            while (cursor < format.size() && isDigit(format[cursor]) && precisionDigits < 2) {
                spec.push_back(format[cursor++]);
                ++precisionDigits;
            }
        }
        // Length modifiers are skipped and never copied; integer conversions get their own "ll"
        // below.
        while (cursor < format.size() &&
               (format[cursor] == 'l' || format[cursor] == 'h' || format[cursor] == 'q' || format[cursor] == 'z' ||
                format[cursor] == 'j' || format[cursor] == 't' || format[cursor] == 'L')) {
            ++cursor;
        }
        // A format that ends inside a specifier keeps its tail as literal text.
        if (cursor >= format.size()) {
            result.append(format.substr(position));
            break;
        }
        const char conversion = format[cursor];
        const std::string_view allowed = "@sdiuxXofFeEgGc";
        if (allowed.find(conversion) == std::string_view::npos) {
            // Not a specifier we know: keep the text as it stands.
            result.append(format.substr(position, cursor + 1 - position));
            position = cursor + 1;
            continue;
        }
        position = cursor + 1;
        // Explicit indices are 1-based and do not advance the sequential counter. "%1$@ %2$lld"
        // reads arguments 0 and 1; "%0$@" maps past the end and is dropped.
        size_t index = explicitIndex ? (*explicitIndex == 0 ? arguments.size() : *explicitIndex - 1) : nextArgument++;
        // A missing argument inserts nothing, and position has already moved past the specifier.
        if (index >= arguments.size()) continue;
        const FormatArgument& argument = arguments[index];
        const auto& value = argument.value();
        char buffer[128];
        if (conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'x' || conversion == 'X' ||
            conversion == 'o') {
            if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                // The spec holds only flags, digits and '.', all checked above.
                const char finalConversion = conversion == 'u' ? 'd' : (conversion == 'i' ? 'd' : conversion);
                // For example, spec "%05" with 42 gives "%05lld", which prints "00042".
                const std::string full = spec + "ll" + finalConversion;
                std::snprintf(buffer, sizeof buffer, full.c_str(), static_cast<long long>(*integer));
                result += buffer;
                continue;
            }
        } else if (conversion == 'f' || conversion == 'F' || conversion == 'e' || conversion == 'E' ||
                   conversion == 'g' || conversion == 'G') {
            // Floating conversions also take integers, converted to double, so "%.1f" with 3 gives
            // "3.0".
            const double* number = std::get_if<double>(&value);
            const auto* integer = std::get_if<std::int64_t>(&value);
            if (number || integer) {
                const double amount = number ? *number : static_cast<double>(*integer);
                const std::string full = spec + conversion;
                std::snprintf(buffer, sizeof buffer, full.c_str(), amount);
                result += buffer;
                continue;
            }
        }
        // Reached for '@', 's' and 'c', and for a numeric conversion whose argument has the wrong
        // type. For example, "%d" with 2.5 inserts "2.5".
        result += plainText(argument);
    }
    return result;
}

Text::Text(LocalizedStringKey key) : View(nullptr) {
    TextRun run;
    run.kind = TextRun::Kind::localized;
    run.text = std::move(key.key);
    run.arguments = std::move(key.arguments);
    node_ = textNode({std::move(run)});
}

Text::Text(std::string verbatim) : View(nullptr) {
    TextRun run;
    run.kind = TextRun::Kind::verbatim;
    run.text = std::move(verbatim);
    node_ = textNode({std::move(run)});
}

Text Text::verbatim(std::string text) { return Text(std::move(text)); }

Text::Text(Date date, DateStyle style) : View(nullptr) {
    TextRun run;
    run.kind = TextRun::Kind::date;
    run.date = date;
    run.dateStyle = style;
    node_ = textNode({std::move(run)});
}

Text::Text(const Image& image) : View(nullptr) {
    TextRun run;
    run.kind = TextRun::Kind::symbol;
    run.text = image.name();
    node_ = textNode({std::move(run)});
}

// The private constructor used by operator+ and withRuns to wrap a finished run list.
Text::Text(std::vector<TextRun> runs) : View(textNode(std::move(runs))) {}

const std::vector<TextRun>& Text::runs() const { return nodeAs<TextNode>(*node_).runs; }

// Concatenates the run lists; each run keeps its own styles, so mixed fonts can share one
// paragraph.
Text Text::operator+(const Text& other) const {
    std::vector<TextRun> joined = runs();
    joined.insert(joined.end(), other.runs().begin(), other.runs().end());
    return Text(std::move(joined));
}

template <typename Change>
Text Text::withRuns(Change change) const {
    std::vector<TextRun> changed = runs();
    for (TextRun& run : changed) change(run);
    return Text(std::move(changed));
}

Text Text::font(const Font& font) const {
    return withRuns([&](TextRun& run) {
        // Sets the font only on runs without one, so an inner font survives an outer font().
        if (!run.font) run.font = font;
    });
}

Text Text::fontWeight(FontWeight weight) const {
    return withRuns([&](TextRun& run) {
        if (!run.fontWeight) run.fontWeight = weight;
    });
}

Text Text::italic() const {
    // Italic is a plain bool with no "unset" state, so it is always applied.
    return withRuns([](TextRun& run) { run.italic = true; });
}

Text Text::monospacedDigit() const {
    return withRuns([](TextRun& run) {
        if (!run.monospacedDigit) run.monospacedDigit = true;
    });
}

Text Text::foregroundStyle(const ShapeStyle& style) const {
    return withRuns([&](TextRun& run) {
        if (!run.foregroundStyle) run.foregroundStyle = style;
    });
}

Text Text::kerning(double kerning) const {
    return withRuns([&](TextRun& run) {
        if (!run.kerning) run.kerning = kerning;
    });
}

Text Text::tracking(double tracking) const {
    return withRuns([&](TextRun& run) {
        if (!run.tracking) run.tracking = tracking;
    });
}

Text Text::baselineOffset(double offset) const {
    return withRuns([&](TextRun& run) {
        // Zero counts as unset here, so a run given an explicit offset of 0 still takes the outer
        // offset.
        if (run.baselineOffset == 0) run.baselineOffset = offset;
    });
}

} // namespace brinkvault::platform::ui
