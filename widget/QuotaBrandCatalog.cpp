/*
 * Turns provider and model identities into brand styles and looks up built-in icon presets.
 * providerStyle resolves the identifier through the metadata catalog, canonicalises it and scans a
 * fixed row table. If no row matches, it falls back to a grey style marked with the name's first
 * letter. modelStyle resolves model metadata, borrows the owning provider's colours through
 * providerStyle, and then lets a small keyword table replace the symbol and letter. builtInStyle
 * serves the preset list that the icon view consults. containsEmoji is a separate scan of a text's
 * Unicode scalars.
 */
#include "widget/QuotaBrandCatalog.h"

#include <array>

#include "platform/Text.h"
#include "platform/UnicodeScalar.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault::QuotaBrandCatalog {
namespace {

// One row can answer to several keys, so aliases such as "factory" and "droid" share one style.
struct ProviderRow {
    std::vector<std::string_view> keys;
    std::string_view defaultImageName;
    std::string_view symbolName;
    std::string_view monogram;
    std::string_view tintHex;
    std::string_view backgroundHex;
};

// Compared in this order against the canonical key; the default image name is used only
// when the catalog entry names none.
const std::vector<ProviderRow>& providerRows() {
    // A function-local static is built once, on the first call, and the language makes that first
    // build thread-safe.
    static const std::vector<ProviderRow> rows{
        {{"claude"}, "claude", "brain.head.profile", "C", "#F0BE2D", "#4A3B16"},
        {{"codex"}, "codex", "circle.hexagongrid.fill", "O", "#9FEA57", "#18351E"},
        {{"cursor"}, "cursor", "cursorarrow.motionlines", "R", "#7DD3FC", "#173149"},
        {{"gemini"}, "gemini", "sparkles", "G", "#8B7CFF", "#221F4E"},
        {{"antigravity"}, "antigravity", "atom", "A", "#3B82F6", "#0F1D2E"},
        {{"openrouter"}, "openrouter", "point.topleft.down.curvedto.point.bottomright.up", "O", "#6EE7FF", "#0E3140"},
        {{"openclaw"}, "openclaw", "pawprint.fill", "OC", "#F97316", "#4C2410"},
        {{"factory", "droid"}, "factory", "shippingbox.fill", "F", "#D8DEE9", "#2A3242"},
        {{"copilot"}, "copilot", "sparkles.rectangle.stack", "C", "#93C5FD", "#122A48"},
        {{"aider"}, "aider", "bubble.left.and.text.bubble.right.fill", "A", "#30E38B", "#12281F"},
        {{"kimi", "kimi-code"}, "kimi", "chevron.left.forwardslash.chevron.right", "K", "#FFB148", "#4D2F14"},
        {{"z.ai", "zai", "z-ai"}, "zai", "sparkles.square.filled.on.square", "Z", "#8C82FF", "#24214F"},
        {{"windsurf"}, "windsurf", "water.waves", "W", "#5EEAD4", "#123B3B"},
        {{"v0"}, "v0", "scribble.variable", "V", "#F9FAFB", "#1F2227"},
        {{"replit"}, "replit", "square.split.2x2", "R", "#F97316", "#4A2410"},
        {{"warp"}, "warp", "terminal.fill", "W", "#A78BFA", "#261C4A"},
        {{"bolt.new", "bolt"}, "bolt", "bolt.fill", "B", "#FACC15", "#4A390D"},
        {{"manus"}, "manus", "hand.draw.fill", "M", "#60A5FA", "#132C4A"},
        {{"lovable"}, "lovable", "heart.fill", "L", "#FB7185", "#451A26"},
        {{"perplexity"}, "perplexity", "magnifyingglass.circle.fill", "P", "#34D399", "#12382C"},
        {{"notion-ai"}, "notion", "book.closed.fill", "N", "#F8FAFC", "#202327"},
        {{"raycast-pro"}, "raycast", "sparkles.tv.fill", "R", "#F43F5E", "#3F1321"},
        {{"superwhisper"}, "superwhisper", "waveform", "S", "#22D3EE", "#103842"},
    };
    return rows;
}

// Unlike a provider row, a keyword row has no image name, so a model's image comes only from the
// metadata.
struct ModelKeywordRow {
    std::string_view keyword;
    std::string_view symbolName;
    std::string_view monogram;
    std::string_view tintHex;
    std::string_view backgroundHex;
};

// The first keyword the lower-cased model text contains decides.
constexpr std::array<ModelKeywordRow, 5> modelKeywordRows{{
    {"sonnet", "waveform.path.ecg", "S", "#F6C453", "#4A3814"},
    {"opus", "hifispeaker.fill", "O", "#EAB308", "#47340E"},
    {"gpt", "cpu.fill", "G", "#9FEA57", "#17351F"},
    {"gemini", "sparkle.magnifyingglass", "G", "#8B7CFF", "#221F4E"},
    {"kimi", "chevron.left.forwardslash.chevron.right", "K", "#FFB148", "#4D2F14"},
}};

// The first user-perceived character, fully upper-cased ("ß" becomes "SS").
std::string letterMark(std::string_view text) {
    const std::optional<std::string> first = platform::firstGrapheme(text);
    // Empty or all-blank input yields an empty mark rather than none.
    return first ? platform::uppercased(*first) : std::string();
}

} // namespace

QuotaBrandStyle providerStyle(std::string_view providerID, std::string_view displayName) {
    const std::optional<QuotaProviderMetadata> entry = QuotaMetadataCatalog::provider(providerID);
    // A known entry's own id is canonicalised instead of the raw input, so any spelling the
    // catalog accepts reaches the same row.
    const std::string key = QuotaMetadataCatalog::canonicalSessionProviderID(entry ? std::string_view(entry->id) : providerID);
    const std::optional<std::string> catalogImage = entry ? entry->brandAssetName : std::nullopt;

    for (const ProviderRow& row : providerRows()) {
        for (const std::string_view rowKey : row.keys) {
            // The match is exact and case-sensitive against the canonical key; for example "droid"
            // stops at the factory row.
            if (rowKey != key) continue;
            // An image named by the catalog entry overrides the row's default.
            return QuotaBrandStyle{catalogImage.value_or(std::string(row.defaultImageName)),
                                   std::string(row.symbolName), std::string(row.monogram), std::string(row.tintHex),
                                   std::string(row.backgroundHex)};
        }
    }
    // The catalog's display name is preferred over the caller's. For example, an unknown "  acme "
    // falls back to "acme" and gets the mark "A".
    const std::string_view fallbackName = entry ? std::string_view(entry->displayName) : displayName;
    // The catalog image survives even on the grey fallback.
    return QuotaBrandStyle{catalogImage, "square.stack.3d.up.fill", letterMark(platform::trimmed(fallbackName)),
                           "#9CA3AF", "#2A2A2E"};
}

std::optional<QuotaBrandStyle> modelStyle(const std::optional<std::string>& modelID,
                                          const std::optional<std::string>& displayName) {
    // The identifier wins whenever it is present, even blank.
    const std::string modelText = platform::trimmed(modelID ? *modelID : displayName.value_or(std::string()));
    // For example, modelID "  " with display name "GPT-4" gives none, because the blank identifier
    // still wins.
    if (modelText.empty()) return std::nullopt;

    std::optional<std::string> modelImage;
    std::optional<QuotaBrandStyle> baseStyle;
    // These views point into the caller's strings, which outlive the resolvedModel call.
    const auto asView = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
        if (!text) return std::nullopt;
        return std::string_view(*text);
    };
    if (const std::optional<QuotaModelMetadata> model =
            QuotaMetadataCatalog::resolvedModel(asView(modelID), asView(displayName))) {
        modelImage = model->brandAssetName;
        // The model's own image is preferred; failing that, the provider's image from the catalog
        // is used.
        if (!modelImage) {
            if (const auto provider = QuotaMetadataCatalog::provider(model->providerID)) modelImage = provider->brandAssetName;
        }
        // The organisation name is passed so that an unknown provider's fallback letter comes from
        // the organisation, not the model.
        baseStyle = providerStyle(model->providerID, model->organizationName ? *model->organizationName : model->displayName);
    }

    // Rows are tried in table order on a substring basis, so "claude-opus-sonnet" would take the
    // sonnet row before the opus row.
    const std::string lowered = platform::lowercased(modelText);
    for (const ModelKeywordRow& row : modelKeywordRows) {
        if (lowered.find(row.keyword) == std::string::npos) continue;
        // A keyword row never takes the base style's image, only its colours.
        return QuotaBrandStyle{modelImage, std::string(row.symbolName), std::string(row.monogram),
                               baseStyle ? baseStyle->tintHex : std::string(row.tintHex),
                               baseStyle ? baseStyle->backgroundHex : std::string(row.backgroundHex)};
    }

    // With no keyword, the letter comes from the model text. For example, "Mistral Large" gives
    // "M".
    const std::string letter = letterMark(modelText);
    if (baseStyle) {
        QuotaBrandStyle style = *baseStyle;
        style.monogram = letter;
        // Without a model image, the provider style's own image is kept.
        if (modelImage) style.assetName = modelImage;
        return style;
    }
    // This neutral cube is reached only when the metadata knows no model and no keyword matched.
    return QuotaBrandStyle{std::nullopt, "cube.fill", letter, "#D1D5DB", "#2F3035"};
}

const std::vector<QuotaBuiltInIconPreset>& builtInIconPresets() {
    static const std::vector<QuotaBuiltInIconPreset> presets{
        {"bolt", "bolt.fill", "#FACC15", "#4C3A0F"},
        {"newspaper", "newspaper.fill", "#60A5FA", "#142C4A"},
        {"wand", "wand.and.stars.inverse", "#C084FC", "#34204C"},
        {"terminal", "terminal.fill", "#4ADE80", "#153A24"},
        {"globe", "globe", "#22D3EE", "#123742"},
        {"briefcase", "briefcase.fill", "#FB7185", "#471A24"},
        {"book", "book.fill", "#F59E0B", "#4A2E11"},
        {"message", "message.fill", "#A3E635", "#2A3B13"},
    };
    return presets;
}

std::optional<QuotaBrandStyle> builtInStyle(std::string_view presetID) {
    for (const QuotaBuiltInIconPreset& preset : builtInIconPresets()) {
        // The identifier must match exactly, including case.
        if (preset.id == presetID) {
            // The empty monogram keeps a preset from ever counting as an emoji mark.
            return QuotaBrandStyle{std::nullopt, preset.symbolName, std::string(), preset.tintHex, preset.backgroundHex};
        }
    }
    return std::nullopt;
}

} // namespace brinkvault::QuotaBrandCatalog

namespace brinkvault {

bool containsEmoji(std::string_view text) {
    // The scan returns on the first matching scalar; empty text yields false.
    for (const char32_t scalar : platform::unicodeScalars(text)) {
        if (platform::hasBinaryProperty(scalar, UCHAR_EMOJI_PRESENTATION) || platform::hasBinaryProperty(scalar, UCHAR_EMOJI)) {
            return true;
        }
    }
    return false;
}

} // namespace brinkvault
