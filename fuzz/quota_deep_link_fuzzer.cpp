// Parses arbitrary text as a deep link, and builds links from arbitrary identifiers and
// schemes. Parsing must never fail loudly; a link built from valid UTF-8 identifiers must
// read back to exactly those identifiers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/QuotaDeepLinkRouter.h"

using namespace brinkvault;

namespace {

bool isValidUTF8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        if (lead < 0x80) {
            length = 1;
            scalar = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            scalar = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            scalar = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (index + length > text.size()) return false;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0) != 0x80) return false;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < smallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return false;
        index += length;
    }
    return true;
}

void parseEverything(const platform::URL& link) {
    (void)QuotaDeepLinkRouter::isQuotaDeepLink(link);
    (void)QuotaDeepLinkRouter::parseSourceID(link);
    (void)QuotaDeepLinkRouter::parseProviderID(link);
    (void)QuotaDeepLinkRouter::parseViewKind(link);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto link = platform::URL::fromString(input)) parseEverything(*link);

    // Three fields separated by NUL: source, provider, scheme.
    const std::size_t firstBreak = input.find('\0');
    const std::size_t secondBreak = firstBreak == std::string_view::npos ? firstBreak : input.find('\0', firstBreak + 1);
    const std::string_view sourceID = input.substr(0, firstBreak);
    const std::string_view providerID = firstBreak == std::string_view::npos
                                            ? std::string_view()
                                            : input.substr(firstBreak + 1, secondBreak - firstBreak - 1);
    const std::string_view scheme =
        secondBreak == std::string_view::npos ? std::string_view() : input.substr(secondBreak + 1);
    const auto view = size % 2 == 0 ? std::optional(QuotaDeepLinkRouter::ViewKind::lite) : std::nullopt;

    if (const auto link = QuotaDeepLinkRouter::buildSourceProviderURL(sourceID, providerID, view, scheme)) {
        parseEverything(*link);
    }

    // Text identifiers under a valid scheme always form a link that reads back exactly.
    if (!isValidUTF8(sourceID) || !isValidUTF8(providerID)) return 0;
    const auto link = QuotaDeepLinkRouter::buildSourceProviderURL(sourceID, providerID, view, "brinkvault");
    if (!link) __builtin_trap();
    const auto expected = [](std::string_view identifier) {
        return identifier.empty() ? std::nullopt : std::optional<std::string>(identifier);
    };
    if (QuotaDeepLinkRouter::parseSourceID(*link) != expected(sourceID)) __builtin_trap();
    if (QuotaDeepLinkRouter::parseProviderID(*link) != expected(providerID)) __builtin_trap();
    if (QuotaDeepLinkRouter::parseViewKind(*link) != view) __builtin_trap();
    return 0;
}
