#pragma once
// The three formats a transcript is exported in, with their content type and file-name
// extension, and the three ways a transcript is presented. Both are stored as their case
// names; making one from text needs an exact, case-sensitive match.

#include <array>
#include <string>
#include <string_view>

namespace brinkvault {

enum class QuotaSessionExportFormat { markdown, styledHTML, rawJSON };

std::string_view toString(QuotaSessionExportFormat format);
bool fromString(std::string_view text, QuotaSessionExportFormat& format);
// "md", "html", "json".
std::string_view fileExtension(QuotaSessionExportFormat format);
// The platform's type for "md" (plain text when it has none), HTML, JSON.
std::string contentType(QuotaSessionExportFormat format);
// The Markdown type as the markdown format and the text document look it up.
std::string markdownExportContentType();

enum class QuotaSessionDetailMode { conversation, markdown, raw };

inline constexpr std::array<QuotaSessionDetailMode, 3> allQuotaSessionDetailModes{
    QuotaSessionDetailMode::conversation, QuotaSessionDetailMode::markdown, QuotaSessionDetailMode::raw};

std::string_view toString(QuotaSessionDetailMode mode);
bool fromString(std::string_view text, QuotaSessionDetailMode& mode);

} // namespace brinkvault
