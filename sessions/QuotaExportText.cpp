#include "sessions/QuotaExportText.h"

#include <utility>

namespace brinkvault::export_text {

std::string escapedHTML(std::string_view text, bool escapeApostrophe) {
    // Sized exactly first: a text of many ampersands grows fivefold, and growing step by
    // step would copy it again and again.
    std::size_t size = text.size();
    for (const char character : text) {
        switch (character) {
        case '&': size += 4; break;
        case '<':
        case '>': size += 3; break;
        case '"': size += 5; break;
        case '\'': size += escapeApostrophe ? 4 : 0; break;
        default: break;
        }
    }
    std::string escaped;
    escaped.reserve(size);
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
    std::size_t position = text.find(from);
    if (position == std::string::npos) return;
    // Built anew rather than replaced in place: each replacement in place moves the whole
    // rest of the text, which made a long run of matches cost the square of its length.
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t copied = 0;
    while (position != std::string::npos) {
        replaced.append(text, copied, position - copied);
        replaced.append(to);
        copied = position + from.size();
        position = text.find(from, copied);
    }
    replaced.append(text, copied, std::string::npos);
    text = std::move(replaced);
}

} // namespace brinkvault::export_text
