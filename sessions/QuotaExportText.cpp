#include "sessions/QuotaExportText.h"

namespace brinkvault::export_text {

std::string escapedHTML(std::string_view text, bool escapeApostrophe) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'':
            if (escapeApostrophe) {
                escaped += "&#39;";
            } else {
                escaped += character;
            }
            break;
        default: escaped += character; break;
        }
    }
    return escaped;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

} // namespace brinkvault::export_text
