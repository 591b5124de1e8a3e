#pragma once
// The brand of a provider or a model: a bitmap image name, a system symbol, a letter
// mark and two "#RRGGBB" colours. Plain values; colours become Color by
// platform::ui::Color::fromHex.

#include <optional>
#include <string>

namespace brinkvault {

struct QuotaBrandStyle {
    // Looked up by name among the brand images; absent means there is none.
    std::optional<std::string> assetName{};
    std::string symbolName;
    // One or two capital letters, or a name's first character (possibly an emoji); may
    // be empty. The brand tile never draws it; the notification badge shows it only
    // when it holds an emoji.
    std::string monogram;
    std::string tintHex;
    std::string backgroundHex;
};

// One of the built-in icons a provider's custom icon can name.
struct QuotaBuiltInIconPreset {
    std::string id;
    std::string symbolName;
    std::string tintHex;
    std::string backgroundHex;
};

} // namespace brinkvault
