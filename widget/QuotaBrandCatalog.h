#pragma once
// Maps provider and model identifiers to their brand styles, holds the built-in icon
// presets and tells whether a text holds an emoji. Pure functions of their inputs and
// of the metadata catalog's current contents (read under its lock, released before any
// matching), so every call may come from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget/QuotaBrandStyle.h"

namespace brinkvault::QuotaBrandCatalog {

// The style of a provider as the data names it (any case or spelling the metadata
// catalog knows); unknown providers get the grey fallback with the name's first letter.
QuotaBrandStyle providerStyle(std::string_view providerID, std::string_view displayName);

// The style of a model; none only when the chosen text (the identifier when present,
// even blank, else the display name) is blank.
std::optional<QuotaBrandStyle> modelStyle(const std::optional<std::string>& modelID,
                                          const std::optional<std::string>& displayName);

// The eight presets, in their fixed order; built once.
const std::vector<QuotaBuiltInIconPreset>& builtInIconPresets();

// The preset's style (no image, empty letter mark); none for an identifier that is not
// exactly a preset's.
std::optional<QuotaBrandStyle> builtInStyle(std::string_view presetID);

} // namespace brinkvault::QuotaBrandCatalog

namespace brinkvault {

// True when some scalar has the Emoji or Emoji_Presentation property, which includes
// the ASCII digits, "#" and "*".
bool containsEmoji(std::string_view text);

} // namespace brinkvault
