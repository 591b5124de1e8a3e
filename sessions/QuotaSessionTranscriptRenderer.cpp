/*
 * Renders a transcript bundle as Markdown or as pretty-printed JSON, and proposes its export file
 * name. markdown collects header facts and then one block per message (through
 * appendMessageMarkdown) into a vector of lines, joins them with line feeds and trims the ends.
 * rawJSONExportString encodes through one configured encoder and gives no value when encoding
 * throws or the output is not UTF-8; rawJSONString turns that case into "{}". exportFilename
 * passes the readable title, or the id, through fileNameBase and appends the format's extension.
 */
#include "sessions/QuotaSessionTranscriptRenderer.h"

#include <limits>
#include <stdexcept>

#include "platform/DateFormatting.h"
#include "platform/JSON.h"
#include "platform/NumberFormatting.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"
#include "sessions/QuotaExportText.h"
#include "sessions/QuotaSessionPresentation.h"

namespace brinkvault::QuotaSessionTranscriptRenderer {

namespace transcript_renderer {
namespace {

using platform::DateFormatter;

// Clamps instead of wrapping. Overflow can only happen when both operands share a sign, so the
// sign of right gives the direction: max + 1 gives max, and min + (-1) gives min.
std::int64_t saturatingAdd(std::int64_t left, std::int64_t right) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(left, right, &sum)) {
        return right > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Adds the four token counts, saturating at each step, so a huge count pins the total at the int64
// maximum instead of turning negative.
std::int64_t totalTokens(const QuotaSessionTokenUsage& usage) {
    std::int64_t total = saturatingAdd(usage.inputTokens, usage.outputTokens);
    total = saturatingAdd(total, usage.cacheReadTokens);
    return saturatingAdd(total, usage.cacheWriteTokens);
}

// Formats with no fraction digits. The value passes through double, so counts above 2^53 may be
// rounded before formatting.
std::string groupedWholeNumber(std::int64_t value) {
    platform::DecimalFormatOptions options;
    options.maximumFractionDigits = 0;
    return platform::formatDecimal(double(value), options);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::size_t length = 0;
    // Counts one separator per part, which is one more than the join writes; the extra byte only
    // oversizes the reservation. An empty vector gives "".
    for (const auto& part : parts) length += part.size() + separator.size();
    std::string text;
    // Sized once: growing an 8 MB document step by step costs more than building it.
    text.reserve(length);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += separator;
        text += parts[index];
    }
    return text;
}

// Writes a "## Role" heading, then an optional quoted details line, the text, and a tool-call
// list. Each block ends with a blank line, so blocks never touch. The details line is skipped when
// it has no entries, and Tokens appears only for a total above 0.
void appendMessageMarkdown(std::vector<std::string>& lines, const QuotaSessionMessage& message) {
    lines.push_back("## " + roleLabel(message.role));
    lines.emplace_back();

    std::vector<std::string> details;
    if (message.timestamp) details.push_back("Time: " + timeOnly(*message.timestamp));
    if (message.model && !message.model->displayName.empty()) {
        details.push_back("Model: " + message.model->displayName);
    }
    if (message.tokenUsage) {
        const std::int64_t total = totalTokens(*message.tokenUsage);
        if (total > 0) details.push_back("Tokens: " + groupedWholeNumber(total));
    }
    if (!details.empty()) {
        lines.push_back("> " + joined(details, " | "));
        lines.emplace_back();
    }

    // Blankness is judged trimmed, but the text is copied as it stands.
    if (!platform::isBlank(message.text)) {
        lines.push_back(message.text);
        lines.emplace_back();
    }

    if (!message.toolCalls.empty()) {
        lines.emplace_back("### Tool Calls");
        lines.emplace_back();
        for (const auto& toolCall : message.toolCalls) {
            // An unset isError counts as no error, so such a call gets no " [error]" tag.
            lines.push_back("- " + toolCall.name + (toolCall.isError.value_or(false) ? " [error]" : ""));
            if (toolCall.inputSummary && !toolCall.inputSummary->empty()) {
                lines.push_back("  - Input: " + *toolCall.inputSummary);
            }
        }
        lines.emplace_back();
    }
}

// Sorted keys make the output the same for equal bundles, whatever order the encoder meets the
// keys in.
platform::JSONEncoder rawJSONEncoder() {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

} // namespace
} // namespace transcript_renderer

using namespace transcript_renderer;

std::string syncModeLabel(QuotaSessionSyncMode mode) { return std::string(displayName(mode)); }

std::string roleLabel(QuotaSessionRole role) {
    switch (role) {
    case QuotaSessionRole::system: return "System";
    case QuotaSessionRole::user: return "User";
    case QuotaSessionRole::assistant: return "Assistant";
    case QuotaSessionRole::tool: return "Tool";
    case QuotaSessionRole::toolResult: return "Tool Result";
    case QuotaSessionRole::meta: return "Meta";
    }
    // Reached only for a role value outside the listed enumerators, such as an integer cast to the
    // enum.
    return "Meta";
}

std::string fullStamp(platform::Date date) {
    return DateFormatter::withStyles(DateFormatter::Style::abbreviated, DateFormatter::Style::shortened).format(date);
}

std::string timeOnly(platform::Date date) {
    return DateFormatter::withStyles(DateFormatter::Style::omitted, DateFormatter::Style::shortened).format(date);
}

std::string markdown(const QuotaSessionTranscriptBundle& bundle) {
    std::vector<std::string> lines;
    lines.push_back("# " + QuotaSessionPresentation::readableTitle(bundle.sessionTitle, &bundle));
    lines.emplace_back();
    lines.push_back("- Source: " + bundle.sourceName);
    lines.push_back("- Provider: " + bundle.provider.displayName);
    // Not trimmed: a path of spaces is still a path.
    if (bundle.projectPath && !bundle.projectPath->empty()) {
        lines.push_back("- Project: `" + *bundle.projectPath + "`");
    }
    lines.push_back("- Sync Mode: " + syncModeLabel(bundle.syncMode));
    lines.push_back("- Exported: " + fullStamp(bundle.exportedAt));
    lines.emplace_back();
    for (const auto& message : bundle.messages) appendMessageMarkdown(lines, message);
    // Trimming drops the blank line that the last block leaves at the end.
    return platform::trimmed(joined(lines, "\n"));
}

std::optional<std::string> rawJSONExportString(const QuotaSessionTranscriptBundle& bundle) {
    std::string text;
    try {
        text = rawJSONEncoder().encodeToString(bundle);
    } catch (const platform::EncodingError&) {
        return std::nullopt;
    }
    // Encoding can succeed and still yield bytes that are not UTF-8; such text is refused the same
    // as an encoding failure.
    if (!platform::isValidUTF8(text)) return std::nullopt;
    return text;
}

std::string rawJSONString(const QuotaSessionTranscriptBundle& bundle) {
    return rawJSONExportString(bundle).value_or("{}");
}

namespace transcript_renderer {
namespace {

// The base of an export file name: "/" and ":" made "_", line feeds made spaces, every
// other control character (C0, DEL and C1, as scalars) removed, trimmed. A control
// character in a name cuts it short where a C path ends at NUL, and moves or hides text
// in a terminal or a file dialog.
std::string fileNameBase(std::string name) {
    // These replacements run before the byte scan, so a line feed becomes a space instead of being
    // dropped as a C0 byte.
    export_text::replaceAll(name, "/", "_");
    export_text::replaceAll(name, ":", "_");
    export_text::replaceAll(name, "\n", " ");
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t index = 0; index < name.size(); ++index) {
        const auto byte = static_cast<unsigned char>(name[index]);
        // Drops C0 bytes and DEL. Any byte from 0x80 up that is not part of a C1 pair is kept, so
        // other multi-byte UTF-8 passes through unchanged, and a lone 0xC2 at the very end is kept
        // too.
        if (byte < 0x20 || byte == 0x7F) continue;
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        if (byte == 0xC2 && index + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[index + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // Skips the second byte as well, so both bytes of the pair go.
                ++index;
                continue;
            }
        }
        kept += name[index];
    }
    // Trimming comes last, so spaces made from line feeds at either edge go too.
    return platform::trimmed(kept);
}

} // namespace
} // namespace transcript_renderer

std::string exportFilename(const QuotaSessionTranscriptBundle& bundle, QuotaSessionExportFormat format) {
    std::string name = QuotaSessionPresentation::readableTitle(bundle.sessionTitle, &bundle);
    // An empty readable title uses the raw id before any cleaning.
    if (name.empty()) name = bundle.id;
    std::string base = fileNameBase(std::move(name));
    // A title of control characters alone leaves nothing: the id stands in, as for an empty title.
    if (base.empty()) base = fileNameBase(bundle.id);
    return base + "." + std::string(fileExtension(format));
}

std::string escapedHTML(std::string_view text) { return export_text::escapedHTML(text, true); }

} // namespace brinkvault::QuotaSessionTranscriptRenderer
