#pragma once
// One session transcript as text: a Markdown document, the bundle's raw JSON, or a
// styled standalone HTML page, and the file name proposed for each export format.
// Stateless pure functions, safe on any number of threads at once. Dates and numbers are
// written in the locale, calendar and time zone in effect when the function runs.

#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "preferences/QuotaSessionConversationTheme.h"
#include "preferences/QuotaUserProfileSettings.h"
#include "sessions/QuotaSessionExportFormat.h"
#include "sessions/QuotaSessionRole.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault::QuotaSessionTranscriptRenderer {

// Texts are copied unchanged: Markdown has no escaping here.
std::string markdown(const QuotaSessionTranscriptBundle& bundle);

// Pretty-printed, sorted keys, ISO 8601 dates, "/" written "\/". "{}" when the bundle
// cannot be encoded (a non-finite cost, a date outside years 0000–9999) or its text is
// not UTF-8; the archive's renderings rely on always getting text.
std::string rawJSONString(const QuotaSessionTranscriptBundle& bundle);
// The same text for an export, where writing "{}" would pass a failure off as data:
// no value when the bundle cannot be encoded.
std::optional<std::string> rawJSONExportString(const QuotaSessionTranscriptBundle& bundle);

// A bare file name: the readable title (else the id) with "/" and ":" made "_", line
// feeds made spaces, every other control character (NUL, tab, carriage return, DEL, the
// C1 controls) removed, trimmed, then "." and the format's extension. When that leaves
// nothing of the title, the id, treated the same way, stands in.
std::string exportFilename(const QuotaSessionTranscriptBundle& bundle, QuotaSessionExportFormat format);

// The whole page: header card, session facts, activity chips and the message thread,
// every input text escaped. Never fails.
std::string styledHTML(const QuotaSessionTranscriptBundle& bundle, QuotaSessionConversationTheme theme,
                       const QuotaUserProfileSettings& userProfile, const std::string& fallbackUserName);

// The building blocks of the page, open for their own tests.

// "&", "<", ">", '"' and "'" replaced, ampersand first.
std::string escapedHTML(std::string_view text);
std::string syncModeLabel(QuotaSessionSyncMode mode);
std::string roleLabel(QuotaSessionRole role);
// Date "abbreviated" with time "shortened"; the time alone.
std::string fullStamp(platform::Date date);
std::string timeOnly(platform::Date date);

std::string summaryStripHTML(const QuotaSessionTranscriptBundle& bundle);
// `assistantName` and `userName` are already escaped.
std::string messageHTML(const QuotaSessionMessage& message, const std::string& assistantName,
                        const std::string& userName);
std::string toolCallHTML(const QuotaSessionToolCall& toolCall);
std::string timeBadgeHTML(platform::Date date);
std::string timeOfDaySymbol(platform::Date date);
std::string peakWindowLabel(const std::vector<platform::Date>& dates);
// The style sheet of the page, the same for every theme.
const std::string& styledTranscriptStyleSheet();

} // namespace brinkvault::QuotaSessionTranscriptRenderer
