#pragma once
// Text helpers shared by the export renderers: HTML escaping and literal replacement.
// Pure; any thread.

#include <string>
#include <string_view>

namespace brinkvault::export_text {

// "&", "<", ">" and '"' replaced by entities, ampersand first so no entity is escaped
// twice; with `escapeApostrophe`, "'" becomes "&#39;" as well.
std::string escapedHTML(std::string_view text, bool escapeApostrophe);

// Every occurrence of `from` (not empty) replaced by `to`, left to right; replaced text
// is not searched again. Linear in the length of the text.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

} // namespace brinkvault::export_text
