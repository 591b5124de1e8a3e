// Transcript exports: Markdown and styled HTML of a 5,000-message (~8 MB) transcript;
// the Markdown renderer's body of a 1 MB document, of 100 KB of "[" and of "*", and of
// 10 MB hostile shapes (runs of backticks, brackets, asterisks and underscores, link
// openers, a paragraph of line breaks, a link target of ampersands, escaped quotes in
// code), each of which must render in well under a second; and writing and reading a
// trend-data archive of 20,000 snapshots and 10,000 descriptors.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "platform/Locale.h"
#include "sessions/QuotaMarkdownDocumentRenderer.h"
#include "sessions/QuotaSessionTranscriptRenderer.h"
#include "sessions/QuotaTrendDataArchive.h"

using namespace brinkvault;
using platform::Date;

namespace {

// A fixed locale and time zone for the whole process, so dates and numbers in the rendered output
// do not vary with the host's settings.
const platform::ScopedLocaleOverride benchLocale{"en_US", "UTC", {"en"}};

QuotaSessionTranscriptBundle largeTranscript() {
    std::vector<QuotaSessionMessage> messages;
    // 5,000 messages of about 1,640 bytes each (a header of roughly 40 bytes plus 1,600 x's) gives
    // the roughly 8 MB transcript.
    const std::string paragraph(1600, 'x');
    for (int index = 0; index < 5000; ++index) {
        QuotaSessionMessage message;
        message.id = "m" + std::to_string(index);
        message.role = index % 2 == 0 ? QuotaSessionRole::user : QuotaSessionRole::assistant;
        // Angle brackets, quotes, ampersands and apostrophes in every text make escaping part of
        // the measured work.
        message.text = "Message " + std::to_string(index) + " <with> \"quotes\" & 'marks'\n" + paragraph;
        message.timestamp = Date(794000000.0 + index * 37.0);
        // Only odd-indexed (assistant) messages carry a model, token usage and one tool call, so
        // half the messages take those branches.
        if (index % 2 == 1) {
            message.model = QuotaSessionModelIdentity{"opus", "Claude Opus"};
            message.tokenUsage = QuotaSessionTokenUsage{1200, 300, 45000, 10, 0.12};
            message.toolCalls.push_back(QuotaSessionToolCall{"t", "Bash", std::nullopt, std::string("ls -la"), false});
        }
        messages.push_back(std::move(message));
    }
    return QuotaSessionTranscriptBundle("s", "mac", "Studio", {"claude", "Claude"}, "Large session", "/src/app",
                                        QuotaSessionSyncMode::fullTranscript, Date(794200000.0), std::move(messages),
                                        true);
}

// Built once and shared across iterations and both transcript benchmarks, so only rendering is
// timed.
const QuotaSessionTranscriptBundle& transcript() {
    static const QuotaSessionTranscriptBundle bundle = largeTranscript();
    return bundle;
}

void BM_TranscriptMarkdown(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = QuotaSessionTranscriptRenderer::markdown(transcript());
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Reports the last iteration's output size in megabytes of 1e6 bytes.
    state.counters["output_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_TranscriptMarkdown)->Unit(benchmark::kMillisecond);

void BM_TranscriptStyledHTML(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = QuotaSessionTranscriptRenderer::styledHTML(
            transcript(), QuotaSessionConversationTheme::bubble, {}, "Me");
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["output_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_TranscriptStyledHTML)->Unit(benchmark::kMillisecond);

// Appends whole sections until the text reaches 1,000,000 bytes, so it ends on a section boundary
// and exceeds that size by less than one section.
std::string megabyteDocument() {
    const std::string section =
        "# Heading\n\nSome **strong** and *emphasised* text with `code`, a [link](https://example.com/a_b) and "
        "snake_case words.\nA second line & <angle> brackets.\n\n- item one\n- item two\n1. first\n2. second\n\n"
        "> quoted text\n> more\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n```python\ndef f(x):\n    return 'a' + "
        "\"b\" # note 42\n```\n\n---\n\n";
    std::string document;
    while (document.size() < 1'000'000) document += section;
    return document;
}

// Each registration captures its own input string; throughput counts Markdown bytes read, not HTML
// bytes written.
void BM_MarkdownBody(benchmark::State& state, const std::string& markdown) {
    for (auto _ : state) {
        const std::string html = QuotaMarkdownDocumentRenderer::htmlBody(markdown);
        benchmark::DoNotOptimize(html.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(markdown.size()));
}
BENCHMARK_CAPTURE(BM_MarkdownBody, document_1MB, megabyteDocument())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, brackets_100KB, std::string(100'000, '['))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, asterisks_100KB, std::string(100'000, '*'))->Unit(benchmark::kMillisecond);

constexpr std::size_t hostileBytes = 10'000'000;

// `piece` repeated to `hostileBytes`, between `prefix` and `suffix`.
std::string repeated(std::string_view piece, std::string_view prefix = "", std::string_view suffix = "") {
    // The loop stops once the prefix plus the pieces reach hostileBytes, so the text can exceed
    // that by up to one piece before the suffix.
    std::string text(prefix);
    while (text.size() < hostileBytes) text += piece;
    text += suffix;
    return text;
}

// Escaped quotes in code, a backslash before each line break, between comments, so the
// colouring passes see many segments that each never close a string.
std::string escapedQuoteCode() {
    // Each block opens a quote, adds 1,000 escaped quotes, then a backslash before the newline and
    // a comment line.
    std::string block = "'";
    for (int pair = 0; pair < 1000; ++pair) block += "\\'";
    block += "\\\n# c\n";
    // The blocks sit inside a fenced code block; the final 'x' line holds the only complete string
    // before the closing fence.
    return repeated(block, "```\n", "'x'\n```");
}

BENCHMARK_CAPTURE(BM_MarkdownBody, backtick_fence_10MB, std::string(hostileBytes, '`'))->Unit(benchmark::kMillisecond);
// The leading x puts the backtick run after text rather than at the start of a line, unlike
// backtick_fence_10MB.
BENCHMARK_CAPTURE(BM_MarkdownBody, backticks_in_text_10MB, repeated("`", "x"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, brackets_10MB, std::string(hostileBytes, '['))->Unit(benchmark::kMillisecond);
// Millions of unclosed link openers, with one complete link [a](b) only at the very end.
BENCHMARK_CAPTURE(BM_MarkdownBody, link_openers_10MB, repeated("[a](", "", "[a](b)"))->Unit(benchmark::kMillisecond);
// Each piece opens four brackets and closes one, so the nesting keeps growing until the single (b)
// at the end.
BENCHMARK_CAPTURE(BM_MarkdownBody, nested_brackets_10MB, repeated("[[[[]", "", "(b)"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, asterisks_10MB, std::string(hostileBytes, '*'))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, underscores_10MB, std::string(hostileBytes, '_'))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, strong_openers_10MB, repeated("**a*"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, line_breaks_10MB, repeated("a\n"))->Unit(benchmark::kMillisecond);
// One link whose target is ten million ampersands, each a character HTML output must escape.
BENCHMARK_CAPTURE(BM_MarkdownBody, ampersand_target_10MB, repeated("&", "[a](", ")"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MarkdownBody, escaped_quotes_in_code_10MB, escapedQuoteCode())->Unit(benchmark::kMillisecond);

// 20,000 snapshots one minute apart, each with one provider that has no windows, plus 10,000
// lite-mode descriptors ten minutes apart.
QuotaTrendDataArchive largeArchive() {
    std::vector<QuotaSnapshot> snapshots;
    for (int index = 0; index < 20000; ++index) {
        const ProviderQuota provider("claude", "Claude", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                                     QuotaProviderStrategy::multiWindow, std::nullopt, std::nullopt);
        snapshots.emplace_back(1, Date(794000000.0 + index * 60.0),
                               QuotaSnapshotSource{"mac", "Studio", "studio.local", "macOS"},
                               std::vector<ProviderQuota>{provider});
    }
    std::vector<QuotaSessionDescriptor> descriptors;
    for (int index = 0; index < 10000; ++index) {
        descriptors.emplace_back("s" + std::to_string(index), "mac", "Mac", QuotaSessionProviderIdentity{"claude", "Claude"},
                                 std::string("/src/app"), "Session title", Date(794000000.0 + index * 600.0),
                                 Date(794000300.0 + index * 600.0), 30, 5,
                                 QuotaSessionTokenUsage{1000, 200, 3000, 40, 0.5}, std::vector<QuotaSessionModelUsageSummary>{},
                                 QuotaSessionSyncMode::lite, std::nullopt);
    }
    return QuotaTrendDataArchive(1, Date(794500000.0), std::string("Studio"), std::nullopt,
                                 QuotaHistoryTimeline(1, std::move(snapshots)), QuotaSourceSnapshotRegistry{},
                                 QuotaSessionCatalog(1, std::move(descriptors), {}, Date(794500000.0)));
}

// The document is built once and cached; the encode and decode benchmarks both start from it.
const QuotaTrendDataArchiveDocument& archiveDocument() {
    static const QuotaTrendDataArchiveDocument document(largeArchive());
    return document;
}

void BM_TrendArchiveEncode(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration builds a new file wrapper; the size of its regular-file contents is the
        // archive size reported in file_MB.
        const auto wrapper = archiveDocument().fileWrapper({});
        bytes = wrapper.regularFileContents()->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_TrendArchiveEncode)->Unit(benchmark::kMillisecond);

void BM_TrendArchiveDecode(benchmark::State& state) {
    // Encodes once outside the loop; each iteration then builds a document from the same read
    // configuration, so only decoding is timed.
    const auto wrapper = archiveDocument().fileWrapper({});
    const platform::FileDocumentReadConfiguration configuration(wrapper);
    for (auto _ : state) {
        const QuotaTrendDataArchiveDocument document(configuration);
        benchmark::DoNotOptimize(document.archive.version);
    }
    state.counters["file_MB"] = double(wrapper.regularFileContents()->size()) / 1e6;
}
BENCHMARK(BM_TrendArchiveDecode)->Unit(benchmark::kMillisecond);

} // namespace
