// The styled HTML page of a transcript.
#include <algorithm>
#include <array>
#include <set>

#include "platform/Calendar.h"
#include "platform/DateFormatting.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionPresentation.h"
#include "sessions/QuotaSessionTranscriptRenderer.h"

namespace brinkvault::QuotaSessionTranscriptRenderer {

namespace styled_transcript {
namespace {

// The page is built by interleaving these fixed pieces with escaped values in styledHTML. Each
// piece ends where the next value goes: the head title after pageOpening, the style sheet after
// afterHeadTitle, the theme class after afterStyleSheet, and the heading title after
// afterThemeClass.
constexpr std::string_view pageOpening =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
constexpr std::string_view afterHeadTitle = "</title>\n<style>\n";
constexpr std::string_view afterStyleSheet = "</style>\n</head>\n<body class=\"";
constexpr std::string_view afterThemeClass =
    "\">\n  <div class=\"frame\">\n    <section class=\"hero\">\n      <h1 class=\"title\">";
constexpr std::string_view afterHeadingTitle = "</h1>\n      <div class=\"session-meta\">";
// Closes the thread div opened in styledHTML, then the hero section, then the frame, so the
// summary strip and every message sit inside the hero card.
constexpr std::string_view pageClosing = "\n      </div>\n    </section>\n  </div>\n</body>\n</html>";

// Pairs the CSS class word of a message row with the text shown in its avatar; the class word
// selects the matching .avatar, .name and .message rules in the style sheet.
struct RoleAppearance {
    std::string_view classWord;
    std::string_view avatar; // empty for the user, whose initial stands after the content
};

// Only user and assistant get their own class word; system, tool, tool result and meta all map to
// "tool", so they share one avatar style and differ only in avatar text.
RoleAppearance appearance(QuotaSessionRole role) {
    switch (role) {
    case QuotaSessionRole::system: return {"tool", "Sys"};
    case QuotaSessionRole::user: return {"user", ""};
    case QuotaSessionRole::assistant: return {"assistant", "AI"};
    case QuotaSessionRole::tool: return {"tool", "Tool"};
    case QuotaSessionRole::toolResult: return {"tool", "Tool"};
    case QuotaSessionRole::meta: return {"tool", "Meta"};
    }
    // Reached only for a value outside the listed cases, which then renders like a meta message.
    return {"tool", "Meta"};
}

// messageHTML inserts the result without escaping it, so assistantName and userName must arrive
// already escaped, as styledHTML passes them; every other role shows roleLabel.
std::string shownName(QuotaSessionRole role, const std::string& assistantName, const std::string& userName) {
    switch (role) {
    case QuotaSessionRole::user: return userName;
    case QuotaSessionRole::assistant: return assistantName;
    default: return roleLabel(role);
    }
}

// The initial of the already escaped name, so a name starting with "<" shows "&".
std::string userInitial(const std::string& escapedUserName) {
    // An empty name has no first grapheme and yields an empty avatar. Escaping the uppercased
    // grapheme again is what makes a leading "&" of an entity display as a literal ampersand.
    const auto first = platform::firstGrapheme(escapedUserName);
    return first ? escapedHTML(platform::uppercased(*first)) : std::string();
}

int hourOf(const platform::Calendar& calendar, platform::Date date) {
    // A date whose components carry no hour counts as hour 0, which puts it in the night symbol
    // and in the 00-04 window.
    return calendar.components(date).hour.value_or(0);
}

std::string abbreviatedDate(platform::Date date) {
    using platform::DateFormatter;
    // Date only, with the time part omitted, for the first-to-last range chip.
    return DateFormatter::withStyles(DateFormatter::Style::abbreviated, DateFormatter::Style::omitted).format(date);
}

} // namespace
} // namespace styled_transcript

using namespace styled_transcript;

// Built once on the first call, under C++ thread-safe static initialisation, and returned by
// reference for the life of the program; styledHTML copies it into each page. The theme-* rules
// only apply through the body class styledHTML writes, so a theme name with no matching rule gets
// the base styles alone.
const std::string& styledTranscriptStyleSheet() {
    static const std::string sheet =
        "  :root {\n"
        "    color-scheme: dark;\n"
        "    --border: rgba(255,255,255,0.08);\n"
        "    --muted: rgba(255,255,255,0.58);\n"
        "    --text: rgba(255,255,255,0.94);\n"
        "    --accent: #8fe55a;\n"
        "    --bubble-user: #16213a;\n"
        "    --bubble-assistant: #10261d;\n"
        "    --wechat-user: #95ec69;\n"
        "    --wechat-peer: rgba(255,255,255,0.08);\n"
        "    --terminal-bg: #0b1020;\n"
        "  }\n"
        "  * { box-sizing: border-box; }\n"
        "  html, body { margin: 0; padding: 0; background: radial-gradient(circle at top left, #16324a 0%, "
        "#0d1220 32%, #05070c 100%); color: var(--text); font-family: -apple-system, BlinkMacSystemFont, "
        "\"SF Pro Text\", \"PingFang SC\", sans-serif; }\n"
        "  body { padding: 28px; }\n"
        "  .frame { max-width: 980px; margin: 0 auto; }\n"
        "  .hero { padding: 24px 26px; border: 1px solid var(--border); border-radius: 26px; background: "
        "linear-gradient(180deg, rgba(255,255,255,0.06), rgba(255,255,255,0.02)); box-shadow: 0 20px 80px "
        "rgba(0,0,0,0.32); }\n"
        "  .title { font-size: 30px; line-height: 1.18; font-weight: 700; margin: 0 0 10px; }\n"
        "  .session-meta { color: var(--muted); font-size: 13px; line-height: 1.7; }\n"
        "  .session-meta-line code { color: rgba(255,255,255,0.86); font-family: ui-monospace, SFMono-Regular, "
        "Menlo, monospace; }\n"
        "  .summary-strip { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 14px; }\n"
        "  .summary-chip { padding: 8px 12px; border-radius: 999px; border: 1px solid var(--border); background: "
        "rgba(255,255,255,0.04); color: rgba(255,255,255,0.84); font-size: 12px; line-height: 1.2; }\n"
        "  .thread { margin-top: 22px; display: flex; flex-direction: column; gap: 14px; }\n"
        "  .message { display: flex; gap: 12px; align-items: flex-start; }\n"
        "  .message.user { justify-content: flex-end; }\n"
        "  .avatar { width: 34px; height: 34px; border-radius: 12px; display: inline-flex; align-items: center; "
        "justify-content: center; font-size: 13px; font-weight: 700; letter-spacing: 0.02em; flex: 0 0 auto; }\n"
        "  .avatar.user { background: #16324a; color: #7dd3fc; }\n"
        "  .avatar.assistant { background: #173226; color: var(--accent); }\n"
        "  .avatar.tool { background: #38230f; color: #f59e0b; }\n"
        "  .content { min-width: 0; max-width: 100%; }\n"
        "  .meta { display: flex; gap: 8px; align-items: baseline; margin-bottom: 6px; color: var(--muted); "
        "font-size: 12px; }\n"
        "  .name { font-weight: 700; color: rgba(255,255,255,0.82); }\n"
        "  .model { color: var(--accent); font-weight: 600; }\n"
        "  .time { margin-left: auto; font-variant-numeric: tabular-nums; }\n"
        "  .bubble { padding: 14px 16px; border-radius: 20px; border: 1px solid var(--border); white-space: "
        "pre-wrap; line-height: 1.62; word-break: break-word; }\n"
        "  .toolstrip { margin-top: 10px; padding: 10px 12px; border-radius: 14px; background: "
        "rgba(255,255,255,0.05); font-size: 12px; line-height: 1.55; color: rgba(255,255,255,0.68); }\n"
        "  .toolstrip strong { color: rgba(255,255,255,0.88); }\n"
        "  .theme-bubble .message.user .bubble { background: var(--bubble-user); }\n"
        "  .theme-bubble .message.assistant .bubble { background: var(--bubble-assistant); }\n"
        "  .theme-wechat .message.user .bubble { background: var(--wechat-user); color: rgba(0,0,0,0.86); "
        "border-color: transparent; }\n"
        "  .theme-wechat .message.assistant .bubble { background: var(--wechat-peer); }\n"
        "  .theme-discord .message { padding: 2px 0; }\n"
        "  .theme-discord .bubble { background: transparent; border: 0; padding: 0; }\n"
        "  .theme-discord .name.user { color: #7dd3fc; }\n"
        "  .theme-discord .name.assistant { color: var(--accent); }\n"
        "  .theme-notebook .bubble { background: #12151c; border-radius: 22px; font-family: ui-serif, Georgia, "
        "serif; }\n"
        "  .theme-terminal .bubble { background: var(--terminal-bg); border-color: #1e293b; border-radius: 16px; "
        "font-family: ui-monospace, SFMono-Regular, Menlo, monospace; }\n"
        "  .theme-terminal .meta::before { content: \">\"; color: var(--accent); font-weight: 700; "
        "margin-right: 6px; }\n"
        "  .theme-terminal .message.assistant .meta::before { content: \"<\"; }\n"
        "  a { color: #7dd3fc; }\n"
        "  @media (max-width: 640px) {\n"
        "    body { padding: 14px; }\n"
        "    .hero { padding: 18px; border-radius: 20px; }\n"
        "    .title { font-size: 24px; }\n"
        "    .message { gap: 10px; }\n"
        "  }\n";
    return sheet;
}

// Hours 5–11, 12–17 and 18–21 each get their own symbol, and every other hour (22 through 4, and a
// missing hour read as 0) gets the fourth. The hour comes from Calendar::current at render time.
std::string timeOfDaySymbol(platform::Date date) {
    const int hour = hourOf(platform::Calendar::current(), date);
    if (hour >= 5 && hour <= 11) return "\U0001F324";
    if (hour >= 12 && hour <= 17) return "\u2600\uFE0F";
    if (hour >= 18 && hour <= 21) return "\U0001F306";
    return "\U0001F319";
}

// Counts the dates in six four-hour windows and labels the busiest as "start-end" with two-digit
// hours. For example, hours 9, 10 and 22 give counts 0,0,2,0,0,1, so window 2 wins and the label
// is "08-12"; the last window reads "20-24".
std::string peakWindowLabel(const std::vector<platform::Date>& dates) {
    const platform::Calendar calendar = platform::Calendar::current();
    std::array<std::int64_t, 6> counts{};
    for (const auto date : dates) {
        // The clamp and the min keep the array index within 0–5 even if the calendar reported an
        // hour outside 0–23.
        const int hour = std::clamp(hourOf(calendar, date), 0, 23);
        ++counts[std::size_t(std::min(hour / 4, 5))];
    }
    // With no dates all counts stay zero and window 0 is kept, giving "00-04"; summaryStripHTML
    // never calls this with an empty list.
    std::size_t peak = 0;
    // Only a strictly higher count replaces the best, so the earliest window wins a tie.
    for (std::size_t window = 1; window < counts.size(); ++window) {
        if (counts[window] > counts[peak]) peak = window;
    }
    const int start = int(peak) * 4;
    return platform::cFormat("%02d-%02d", start, start + 4);
}

std::string timeBadgeHTML(platform::Date date) {
    return "<span class=\"time\">" + escapedHTML(timeOfDaySymbol(date)) + " " + escapedHTML(timeOnly(date)) +
           "</span>";
}

// One row per call: the escaped tool name in bold, then ": " and the escaped input summary only
// when a summary is present and not empty.
std::string toolCallHTML(const QuotaSessionToolCall& toolCall) {
    std::string row = "<div><strong>" + escapedHTML(toolCall.name) + "</strong>";
    if (toolCall.inputSummary) {
        const std::string summary = escapedHTML(*toolCall.inputSummary);
        if (!summary.empty()) row += ": " + summary;
    }
    return row + "</div>";
}

// Returns an empty string when no message has a timestamp, so the page then shows no strip.
// Otherwise it shows three chips: the count of distinct calendar days, the busiest four-hour
// window, and the first and last date.
std::string summaryStripHTML(const QuotaSessionTranscriptBundle& bundle) {
    std::vector<platform::Date> stamps;
    for (const auto& message : bundle.messages) {
        if (message.timestamp) stamps.push_back(*message.timestamp);
    }
    if (stamps.empty()) return {};
    // Sorting puts the earliest stamp at the front and the latest at the back for the range chip.
    std::sort(stamps.begin(), stamps.end());

    const platform::Calendar calendar = platform::Calendar::current();
    std::set<platform::Date> days;
    // The set keeps one start-of-day per calendar day, so stamps at 09:00 and 23:00 on one day
    // plus 01:00 on the next count as 2 days.
    for (const auto stamp : stamps) days.insert(calendar.startOfDay(stamp));

    const std::string dayCount = std::to_string(days.size());
    // days.size() is at least 1 here, so the singular shows for one day and the plural from two
    // on.
    const std::array<std::string, 3> chips{
        "\U0001F4C5 " + dayCount + " active day" + (days.size() == 1 ? "" : "s"),
        "\U0001F552 Peak " + peakWindowLabel(stamps),
        "\U0001F5D3 " + abbreviatedDate(stamps.front()) + " \u2192 " + abbreviatedDate(stamps.back()),
    };
    std::string strip = "<div class=\"summary-strip\">";
    // Each chip is escaped as a whole after it is built, so its dates, label and symbols all pass
    // through the same escaping.
    for (const auto& chip : chips) strip += "<span class=\"summary-chip\">" + escapedHTML(chip) + "</span>";
    return strip + "</div>";
}

// Builds one <article> row for a message. The class word goes on the article, the name and the
// avatar, so both the role rules and the active theme rules can reach each part.
std::string messageHTML(const QuotaSessionMessage& message, const std::string& assistantName,
                        const std::string& userName) {
    const RoleAppearance look = appearance(message.role);
    const std::string classWord(look.classWord);
    // Only the user role puts its avatar after the content; because .message.user uses
    // justify-content: flex-end, the user's rows sit on the right.
    const bool isUser = message.role == QuotaSessionRole::user;

    std::string meta = "<span class=\"name " + classWord + "\">" + shownName(message.role, assistantName, userName) +
                       "</span>";
    // A model name, when present, follows the sender name in the accent colour.
    if (message.model) meta += "<span class=\"model\">" + escapedHTML(message.model->displayName) + "</span>";
    if (message.timestamp) meta += timeBadgeHTML(*message.timestamp);

    // Trimming runs before escaping so the emptiness test sees the raw text; a whitespace-only
    // message shows "(No text payload)". Inner newlines survive the trim and are shown as typed
    // through the bubble's pre-wrap style.
    std::string bubble = platform::trimmed(message.text);
    if (bubble.empty()) bubble = "(No text payload)";
    bubble = escapedHTML(bubble);

    std::string toolStrip;
    // A message with no tool calls gets no toolstrip div at all.
    if (!message.toolCalls.empty()) {
        toolStrip = "<div class=\"toolstrip\">";
        for (const auto& toolCall : message.toolCalls) toolStrip += toolCallHTML(toolCall);
        toolStrip += "</div>";
    }

    // Non-user rows show the role's fixed avatar text before the content; user rows show the
    // initial of the escaped user name after it.
    const std::string avatarBefore =
        isUser ? std::string() : "<div class=\"avatar " + classWord + "\">" + escapedHTML(look.avatar) + "</div>";
    const std::string avatarAfter =
        isUser ? "<div class=\"avatar user\">" + userInitial(userName) + "</div>" : std::string();

    return "<article class=\"message " + classWord + "\">\n  " + avatarBefore +
           "\n  <div class=\"content\">\n    <div class=\"meta\">" + meta + "</div>\n    <div class=\"bubble\">" +
           bubble + "</div>\n    " + toolStrip + "\n  </div>\n  " + avatarAfter + "\n</article>";
}

// Assembles the whole page in one string, in this order: head title, style sheet, theme class,
// heading, source line, optional project line, summary strip, then one article per message in
// bundle order.
std::string styledHTML(const QuotaSessionTranscriptBundle& bundle, QuotaSessionConversationTheme theme,
                       const QuotaUserProfileSettings& userProfile, const std::string& fallbackUserName) {
    // Escaped once and written twice, in <title> and in the <h1>.
    const std::string title = escapedHTML(QuotaSessionPresentation::readableTitle(bundle.sessionTitle, &bundle));
    // Both names are escaped here, once, because shownName and messageHTML insert them as given.
    const std::string assistantName = escapedHTML(bundle.provider.displayName);
    // Tested trimmed, used as typed.
    const std::string userName =
        escapedHTML(platform::isBlank(userProfile.displayName) ? fallbackUserName : userProfile.displayName);

    std::string page;
    page += pageOpening;
    page += title;
    page += afterHeadTitle;
    page += styledTranscriptStyleSheet();
    page += afterStyleSheet;
    // The body class is "theme-" plus the theme's case name, and it selects one set of .theme-*
    // rules in the sheet.
    page += "theme-" + std::string(toString(theme));
    page += afterThemeClass;
    page += title;
    page += afterHeadingTitle;

    // The fields are separated by middle dots; the provider reuses the escaped assistant name
    // rather than escaping the display name a second time.
    page += "Source: " + escapedHTML(bundle.sourceName) + " \u00B7 Provider: " + assistantName +
            " \u00B7 Sync: " + escapedHTML(syncModeLabel(bundle.syncMode)) +
            " \u00B7 Exported: " + escapedHTML(fullStamp(bundle.exportedAt));
    // Closes the session-meta div opened by afterHeadingTitle.
    page += "</div>\n      ";
    // Skipped both when the path is absent and when it is empty.
    if (bundle.projectPath && !bundle.projectPath->empty()) {
        page += "<div class=\"session-meta-line\">Project: <code>" + escapedHTML(*bundle.projectPath) +
                "</code></div>";
    }
    page += "\n      ";
    page += summaryStripHTML(bundle);
    page += "\n      <div class=\"thread\">\n        ";
    // A newline goes between messages but not before the first, so an empty message list leaves
    // the thread div empty.
    for (std::size_t index = 0; index < bundle.messages.size(); ++index) {
        if (index > 0) page += "\n";
        page += messageHTML(bundle.messages[index], assistantName, userName);
    }
    page += pageClosing;
    return page;
}

} // namespace brinkvault::QuotaSessionTranscriptRenderer
