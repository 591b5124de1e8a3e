// Parses arbitrary text as a deep link, and builds links from arbitrary identifiers and
// schemes. Parsing must never fail loudly; a link built from valid UTF-8 identifiers must
// read back to exactly those identifiers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/QuotaDeepLinkRouter.h"
#include "platform/UnicodeScalar.h"

using namespace brinkvault;

namespace {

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
    if (!platform::isValidUTF8(sourceID) || !platform::isValidUTF8(providerID)) return 0;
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
