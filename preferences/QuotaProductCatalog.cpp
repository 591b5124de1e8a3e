#include "preferences/QuotaProductCatalog.h"

#include <utility>

#include "platform/Crypto.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault::QuotaProductCatalog {

namespace {

// The newsletter row: an identifier made of its name in lower case without spaces or
// punctuation.
constexpr std::string_view newsletterID = "quillmarkdigest";
constexpr std::string_view newsletterName = "Quillmark Digest";

std::string trimmingHyphens(std::string_view text) {
    const std::size_t first = text.find_first_not_of('-');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of('-');
    return std::string(text.substr(first, last - first + 1));
}

// The platform's capitalisation: the first letter of each word upper-cased, the others
// lower-cased.
std::string capitalized(std::string_view text) {
    std::string result;
    bool insideWord = false;
    for (const char32_t scalar : platform::unicodeScalars(text)) {
        std::string character;
        platform::appendUTF8(character, scalar);
        if (platform::isLetter(scalar)) {
            result += insideWord ? platform::lowercased(character) : platform::uppercased(character);
            insideWord = true;
            continue;
        }
        result += character;
        // A combining mark belongs to the letter before it; a digit carries the word on
        // ("gpt4o" stays one word); anything else ends it ("my-tool" is two).
        if (platform::isNumber(scalar)) {
            insideWord = true;
        } else if (!platform::isMark(scalar)) {
            insideWord = false;
        }
    }
    return result;
}

} // namespace

const std::map<std::string, std::string>& providerNames() {
    static const std::map<std::string, std::string> names{
        {"codex", "Codex"},
        {"cursor", "Cursor"},
        {"gemini", "Gemini"},
        {"antigravity", "Antigravity"},
        {"claude", "Claude"},
        {"claude-code", "Claude"},
        {"claude_code", "Claude"},
        {"openrouter", "OpenRouter"},
        {"openclaw", "OpenClaw"},
        {"opencode", "OpenCode"},
        {"cline", "Cline"},
        {"roo-code", "Roo Code"},
        {"aider", "Aider"},
        {"copilot", "Copilot"},
        {"factory", "Factory / Droid"},
        {"droid", "Factory / Droid"},
        {"z.ai", "z.ai"},
        {"kiro", "Kiro"},
        {"kilo", "Kilo"},
        {"vertex", "Vertex AI"},
        {"vertex-ai", "Vertex AI"},
        {"augment", "Augment"},
        {"amp", "Amp"},
        {"jetbrains", "JetBrains AI"},
        {"jetbrains-ai", "JetBrains AI"},
        {"v0", "v0"},
        {"replit", "Replit"},
        {"warp", "Warp"},
        {"bolt.new", "Bolt.new"},
        {"manus", "Manus"},
        {"lovable", "Lovable"},
        {std::string(newsletterID), std::string(newsletterName)},
        {"perplexity", "Perplexity"},
        {"notion-ai", "Notion AI"},
        {"raycast-pro", "Raycast Pro"},
        {"superwhisper", "Superwhisper"},
    };
    return names;
}

const std::vector<QuotaProductPreset>& suggestedManualProducts() {
    static const std::vector<QuotaProductPreset> presets = [] {
        const std::vector<std::string> identifiers{
            "openrouter", "v0",         "replit",      "warp",         "bolt.new", "manus",
            "lovable",    std::string(newsletterID),  "perplexity",   "notion-ai", "raycast-pro",
            "superwhisper",
        };
        std::vector<QuotaProductPreset> result;
        for (const auto& identifier : identifiers) result.push_back({identifier, providerNames().at(identifier)});
        return result;
    }();
    return presets;
}

std::string displayName(std::string_view identifier, std::optional<std::string_view> customDisplayName) {
    // 1.
    if (customDisplayName) {
        std::string custom = platform::trimmed(*customDisplayName);
        if (!custom.empty()) return custom;
    }
    // 2. canonicalProviderID drops a leading "manual.".
    std::string key =
        QuotaMetadataCatalog::normalizeLookupKey(QuotaMetadataCatalog::canonicalProviderID(identifier));
    if (key == "claude-code") key = "claude";
    // 3.
    if (auto catalogName = QuotaMetadataCatalog::providerDisplayName(key)) return std::move(*catalogName);
    // 4.
    if (const auto entry = providerNames().find(key); entry != providerNames().end()) return entry->second;
    // 5.
    return capitalized(key);
}

ProviderQuota manualProvider(std::string_view id, const ProviderSubscriptionProfile& profile) {
    return ProviderQuota(std::string(id), displayName(id, profile.customDisplayName), std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, {}, QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

std::string makeCustomProductID(std::string_view displayName) {
    // 1. Lower-cased first: the slug keeps only a–z, so "Tool" must become "tool" before.
    const std::string lowered = platform::trimmed(platform::lowercased(displayName));
    // 2. Every run of characters outside a–z and 0–9 becomes one "-". Bytes of non-ASCII
    //    characters are all outside that set, so a run of them collapses the same way.
    std::string slug;
    for (const char byte : lowered) {
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (kept) {
            slug += byte;
        } else if (slug.empty() || slug.back() != '-') {
            slug += '-';
        }
    }
    // 3.–4.
    slug = trimmingHyphens(slug);
    if (!slug.empty()) return "manual." + slug;
    return "manual." + platform::lowercased(platform::randomUUID());
}

} // namespace brinkvault::QuotaProductCatalog
