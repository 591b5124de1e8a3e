/*
 * Gives each export format its stored name, file-name extension and content type, and gives each
 * detail mode its stored name. Both fromString functions try every case through toString, so each
 * name is spelled once and parsing stays the inverse of printing.
 */
#include "sessions/QuotaSessionExportFormat.h"

#include "platform/FileDocument.h"

namespace brinkvault {

std::string_view toString(QuotaSessionExportFormat format) {
    switch (format) {
    case QuotaSessionExportFormat::markdown: return "markdown";
    case QuotaSessionExportFormat::styledHTML: return "styledHTML";
    case QuotaSessionExportFormat::rawJSON: return "rawJSON";
    }
    // Values outside the enumerators fall back to markdown.
    return "markdown";
}

bool fromString(std::string_view text, QuotaSessionExportFormat& format) {
    // The candidates are listed by hand, so a new format must be added here as well as to the
    // switch.
    for (const auto candidate :
         {QuotaSessionExportFormat::markdown, QuotaSessionExportFormat::styledHTML, QuotaSessionExportFormat::rawJSON}) {
        if (toString(candidate) == text) {
            format = candidate;
            return true;
        }
    }
    return false;
}

std::string_view fileExtension(QuotaSessionExportFormat format) {
    switch (format) {
    case QuotaSessionExportFormat::markdown: return "md";
    case QuotaSessionExportFormat::styledHTML: return "html";
    case QuotaSessionExportFormat::rawJSON: return "json";
    }
    return "md";
}

// Asks the platform for the type of "md". When it knows none, the plain-text type is used instead.
std::string markdownExportContentType() {
    return platform::contentTypeForFilenameExtension("md").value_or(std::string(platform::plainTextContentType));
}

std::string contentType(QuotaSessionExportFormat format) {
    switch (format) {
    case QuotaSessionExportFormat::markdown: return markdownExportContentType();
    case QuotaSessionExportFormat::styledHTML: return std::string(platform::htmlContentType);
    case QuotaSessionExportFormat::rawJSON: return std::string(platform::jsonContentType);
    }
    return std::string(platform::plainTextContentType);
}

std::string_view toString(QuotaSessionDetailMode mode) {
    switch (mode) {
    case QuotaSessionDetailMode::conversation: return "conversation";
    case QuotaSessionDetailMode::markdown: return "markdown";
    case QuotaSessionDetailMode::raw: return "raw";
    }
    return "conversation";
}

bool fromString(std::string_view text, QuotaSessionDetailMode& mode) {
    // Walks allQuotaSessionDetailModes, so a new mode parses only once it is in that array.
    for (const auto candidate : allQuotaSessionDetailModes) {
        if (toString(candidate) == text) {
            mode = candidate;
            return true;
        }
    }
    return false;
}

} // namespace brinkvault
