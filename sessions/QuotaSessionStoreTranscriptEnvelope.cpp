// Builds the transcript envelope that carries a few recent sessions through the cloud
// key-value store, and shrinks it until it fits. Every size is that of the store
// encoder's bytes, measured anew after each step.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <sstream>

#include "platform/Text.h"
#include "sessions/QuotaSessionStore.h"

namespace brinkvault {

namespace transcript_envelope {
namespace {

// Appended to any text cut short by truncatedTranscriptText, so a reader can see the text does not
// end there.
constexpr std::string_view cutMarker = "\u2026";

// The first-pass caps for one sync mode: how many messages a bundle keeps, how many graphemes each
// message text keeps, and how many tool calls each message keeps.
struct ReductionLimits {
    std::int64_t messages = 0;
    std::int64_t characters = 0;
    std::int64_t toolCalls = 0;
};

// Lite gets all zeros, so a lite bundle keeps no messages. The trailing return covers enum values
// outside the listed cases.
ReductionLimits firstReductionLimits(QuotaSessionSyncMode mode) {
    switch (mode) {
    case QuotaSessionSyncMode::lite: return {0, 0, 0};
    case QuotaSessionSyncMode::promptsOnly: return {260, 4200, 0};
    case QuotaSessionSyncMode::promptsAndAnswers: return {220, 2800, 1};
    case QuotaSessionSyncMode::fullTranscript: return {180, 2000, 4};
    }
    return {0, 0, 0};
}

// Fuller modes rank higher, so candidate sessions with richer transcripts sort ahead of poorer
// ones.
int modeRank(QuotaSessionSyncMode mode) {
    switch (mode) {
    case QuotaSessionSyncMode::lite: return 0;
    case QuotaSessionSyncMode::promptsOnly: return 1;
    case QuotaSessionSyncMode::promptsAndAnswers: return 2;
    case QuotaSessionSyncMode::fullTranscript: return 3;
    }
    return 0;
}

// A missing date counts as the distant past. Undated messages therefore sort first in ascending
// order, and undated sessions sort last in descending order.
platform::Date orDistantPast(const std::optional<platform::Date>& date) {
    return date.value_or(platform::Date::distantPast());
}

// Stable, so messages with equal timestamps, including all undated ones, keep their incoming
// order.
void sortByTimestamp(std::vector<QuotaSessionMessage>& messages) {
    std::stable_sort(messages.begin(), messages.end(), [](const auto& left, const auto& right) {
        return orDistantPast(left.timestamp) < orDistantPast(right.timestamp);
    });
}

// Keeps the first maxCalls calls, with a negative cap treated as zero, and cuts each input
// summary. For example, 5 calls with maxCalls 1 keep only the first call.
std::vector<QuotaSessionToolCall> reducedToolCalls(const std::vector<QuotaSessionToolCall>& calls,
                                                   std::int64_t maxCalls, std::int64_t summaryLimit) {
    const auto count = std::min<std::size_t>(calls.size(), static_cast<std::size_t>(std::max<std::int64_t>(maxCalls, 0)));
    std::vector<QuotaSessionToolCall> kept(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(count));
    for (QuotaSessionToolCall& call : kept)
        if (call.inputSummary)
            call.inputSummary = QuotaSessionStore::truncatedTranscriptText(*call.inputSummary, summaryLimit);
    return kept;
}

} // namespace
} // namespace transcript_envelope


// Example: " /Users/a/MyApp/ " is trimmed, loses its trailing "/", and yields "myapp". "/" stays
// "/". A path with no "/" is its own component. Null, blank or whitespace-only components give
// "unknown".
std::string QuotaSessionStore::projectGroupName(const std::optional<std::string>& projectPath) {
    if (!projectPath) return "unknown";
    std::string path = platform::trimmed(*projectPath);
    if (path.empty()) return "unknown";
    // Read as a file path: trailing separators do not name a component, and the root alone
    // is its own last component.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string component = path == "/" ? path : path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    component = platform::trimmed(component);
    if (component.empty()) return "unknown";
    return platform::lowercased(component);
}

// Sessions sharing a source, a provider and a project group share this key, which
// balancedSelection uses to cap picks per group.
std::string QuotaSessionStore::transcriptSelectionGroupKey(const QuotaSessionDescriptor& descriptor) {
    return descriptor.sourceID + "|" + descriptor.provider.id + "|" + projectGroupName(descriptor.projectPath);
}

// Lite keeps nothing, promptsOnly keeps system and user messages, promptsAndAnswers adds assistant
// messages, and fullTranscript keeps every role.
std::vector<QuotaSessionMessage> QuotaSessionStore::syncableTranscriptMessages(
    const QuotaSessionTranscriptBundle& bundle) {
    std::vector<QuotaSessionMessage> kept;
    for (const QuotaSessionMessage& message : bundle.messages) {
        bool keep = false;
        switch (bundle.syncMode) {
        case QuotaSessionSyncMode::lite: keep = false; break;
        case QuotaSessionSyncMode::promptsOnly:
            keep = message.role == QuotaSessionRole::system || message.role == QuotaSessionRole::user;
            break;
        case QuotaSessionSyncMode::promptsAndAnswers:
            keep = message.role == QuotaSessionRole::system || message.role == QuotaSessionRole::user ||
                   message.role == QuotaSessionRole::assistant;
            break;
        case QuotaSessionSyncMode::fullTranscript: keep = true; break;
        }
        if (keep) kept.push_back(message);
    }
    return kept;
}

// A limit at or above the count returns everything, and a limit of zero or below returns nothing.
// Example: limit 220 gives head min(110, max(3, 55)) = 55 and tail 165. Limit 8 gives head 3 and
// tail 5. Limit 1 gives head 0 and tail 1.
std::vector<QuotaSessionMessage> QuotaSessionStore::headAndTailTranscriptMessages(
    const std::vector<QuotaSessionMessage>& messages, std::int64_t limit) {
    if (limit >= 0 && static_cast<std::uint64_t>(limit) >= messages.size()) return messages;
    if (limit <= 0) return {};
    const std::int64_t head = std::min(limit / 2, std::max<std::int64_t>(3, limit / 4));
    const std::int64_t tail = limit - head;
    std::vector<QuotaSessionMessage> picked(messages.begin(), messages.begin() + head);
    picked.insert(picked.end(), messages.end() - tail, messages.end());
    // Head and tail cover separate positions, so only messages that repeat an id are dropped; the
    // first occurrence stays.
    std::set<std::string> seen;
    std::vector<QuotaSessionMessage> unique;
    unique.reserve(picked.size());
    for (QuotaSessionMessage& message : picked)
        if (seen.insert(message.id).second) unique.push_back(std::move(message));
    return unique;
}

// Trims first and counts graphemes, not bytes. Text of exactly cap graphemes comes back whole. A
// negative limit becomes 0, so any non-empty text becomes the marker alone.
std::string QuotaSessionStore::truncatedTranscriptText(std::string_view text, std::int64_t limit) {
    std::string trimmedText = platform::trimmed(text);
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (platform::graphemeCount(trimmedText) <= cap) return trimmedText;
    return platform::graphemePrefix(trimmedText, cap) + std::string(transcript_envelope::cutMarker);
}

// The first reduction every chosen bundle gets, before any size is measured. Metadata always goes,
// and tool-call summaries are cut to 240 graphemes.
QuotaSessionTranscriptBundle QuotaSessionStore::reducedTranscriptBundleForSync(
    const QuotaSessionTranscriptBundle& bundle) {
    const transcript_envelope::ReductionLimits limits = transcript_envelope::firstReductionLimits(bundle.syncMode);
    QuotaSessionTranscriptBundle reduced = bundle;
    reduced.messages = headAndTailTranscriptMessages(syncableTranscriptMessages(bundle), limits.messages);
    for (QuotaSessionMessage& message : reduced.messages) {
        message.text = truncatedTranscriptText(message.text, limits.characters);
        message.metadata.reset();
        message.toolCalls = transcript_envelope::reducedToolCalls(message.toolCalls, limits.toolCalls, 240);
    }
    // Re-sorted so the kept messages run in time order whatever order the stored transcript had.
    transcript_envelope::sortByTimestamp(reduced.messages);
    return reduced;
}

// Cuts the text to 75% of its graphemes, but never below 400. For example, 2000 graphemes keep
// 1500, while 300 keep all 300. Tool calls drop to at most 3 with 160-grapheme summaries.
QuotaSessionMessage QuotaSessionStore::tightenedTranscriptMessage(const QuotaSessionMessage& message) {
    QuotaSessionMessage tightened = message;
    const auto characters = static_cast<std::int64_t>(platform::graphemeCount(message.text));
    const auto limit = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(0.75 * static_cast<double>(characters))), 400);
    tightened.text = truncatedTranscriptText(message.text, limit);
    tightened.toolCalls = transcript_envelope::reducedToolCalls(message.toolCalls, 3, 160);
    tightened.metadata.reset();
    return tightened;
}

// Keeps 70% of the syncable messages, at least 20. For example, 100 messages keep 70, and 10
// messages keep all 10. Repeated calls therefore stop shrinking the count once it reaches 20 or
// fewer.
QuotaSessionTranscriptBundle QuotaSessionStore::tightenedTranscriptBundle(const QuotaSessionTranscriptBundle& bundle) {
    const std::vector<QuotaSessionMessage> kept = syncableTranscriptMessages(bundle);
    const auto limit = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::trunc(0.7 * static_cast<double>(kept.size()))), 20);
    QuotaSessionTranscriptBundle tightened = bundle;
    tightened.messages.clear();
    for (const QuotaSessionMessage& message : headAndTailTranscriptMessages(kept, limit))
        tightened.messages.push_back(tightenedTranscriptMessage(message));
    transcript_envelope::sortByTimestamp(tightened.messages);
    return tightened;
}

// Keeps at most 8 messages with only id, role, timestamp and 240 graphemes of text. The project
// path is dropped too.
QuotaSessionTranscriptBundle QuotaSessionStore::minimalTranscriptBundle(const QuotaSessionTranscriptBundle& bundle) {
    const std::vector<QuotaSessionMessage> kept = syncableTranscriptMessages(bundle);
    QuotaSessionTranscriptBundle minimal = bundle;
    minimal.projectPath.reset();
    minimal.messages.clear();
    for (const QuotaSessionMessage& message :
         headAndTailTranscriptMessages(kept, std::min<std::int64_t>(static_cast<std::int64_t>(kept.size()), 8))) {
        QuotaSessionMessage slim;
        slim.id = message.id;
        slim.role = message.role;
        slim.timestamp = message.timestamp;
        slim.text = truncatedTranscriptText(message.text, 240);
        minimal.messages.push_back(std::move(slim));
    }
    transcript_envelope::sortByTimestamp(minimal.messages);
    return minimal;
}

// The last stage before a bundle is dropped entirely: identity fields only, with no messages and
// no project path.
QuotaSessionTranscriptBundle QuotaSessionStore::headerOnlyTranscriptBundle(const QuotaSessionTranscriptBundle& bundle) {
    QuotaSessionTranscriptBundle header = bundle;
    header.projectPath.reset();
    header.messages.clear();
    return header;
}

// An encoding failure reports the largest size, so the bundle never fits any budget and the
// shrinking loops keep going.
std::int64_t QuotaSessionStore::encodedTranscriptEnvelopeSize(const QuotaSessionTranscriptEnvelope& envelope) const {
    try {
        return static_cast<std::int64_t>(encoder_->encode(envelope).size());
    } catch (...) {
        return std::numeric_limits<std::int64_t>::max();
    }
}

// Lite sessions are left out. The rest sort by richer mode first, then by latest end. Sessions
// that fail to load or are absent are skipped, so the envelope may hold fewer than maxBundles
// bundles.
QuotaSessionTranscriptEnvelope QuotaSessionStore::compactedTranscriptEnvelopeForSync(
    const QuotaSessionCatalog& catalog, std::int64_t maxBundles, std::int64_t maxEnvelopeBytes) const {
    std::vector<QuotaSessionDescriptor> candidates;
    for (const QuotaSessionDescriptor& descriptor : catalog.descriptors)
        if (descriptor.syncMode != QuotaSessionSyncMode::lite) candidates.push_back(descriptor);
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& left, const auto& right) {
        if (transcript_envelope::modeRank(left.syncMode) != transcript_envelope::modeRank(right.syncMode))
            return transcript_envelope::modeRank(left.syncMode) > transcript_envelope::modeRank(right.syncMode);
        return transcript_envelope::orDistantPast(left.endedAt) > transcript_envelope::orDistantPast(right.endedAt);
    });
    const std::vector<QuotaSessionDescriptor> chosen =
        balancedSelection(candidates, maxBundles, transcriptSelectionMaxPerGroup, transcriptSelectionGroupKey);

    std::vector<QuotaSessionTranscriptBundle> bundles;
    for (const QuotaSessionDescriptor& descriptor : chosen) {
        std::optional<QuotaSessionTranscriptBundle> bundle;
        try {
            bundle = loadTranscript(descriptor.sourceID, descriptor.id);
        } catch (...) {
            bundle.reset();
        }
        if (bundle) bundles.push_back(reducedTranscriptBundleForSync(*bundle));
    }
    // The envelope's constructor orders the bundles by export, newest first.
    QuotaSessionTranscriptEnvelope envelope(1, catalog.updatedAt, std::move(bundles));
    while (true) {
        if (encodedTranscriptEnvelopeSize(envelope) <= maxEnvelopeBytes) return envelope;
        // With two or more bundles, the last one (the oldest export) goes first.
        if (envelope.bundles.size() >= 2) {
            envelope.bundles.pop_back();
            continue;
        }
        if (envelope.bundles.empty()) return envelope;
        const QuotaSessionTranscriptBundle& only = envelope.bundles.front();
        QuotaSessionTranscriptBundle tightened = tightenedTranscriptBundle(only);
        // When tightening changes neither the message count nor the last text, further passes
        // would repeat forever. The envelope is then returned even if it is still over budget.
        if (tightened.messages.size() == only.messages.size() &&
            (only.messages.empty() || tightened.messages.back().text == only.messages.back().text))
            return envelope;
        envelope.bundles.front() = std::move(tightened);
    }
}

// A negative byte count for the other keys counts as 0. When the other keys fill the room left
// after the reserve, the budget is 0 rather than negative.
std::int64_t QuotaSessionStore::transcriptEnvelopeBudget(std::int64_t otherStoreBytes) {
    const std::int64_t other = std::max<std::int64_t>(otherStoreBytes, 0);
    const std::int64_t room = ubiquitousStoreMaximumTotalBytes - ubiquitousStoreReservedBytes;
    return other >= room ? 0 : room - other;
}

QuotaSessionTranscriptEnvelope QuotaSessionStore::fittedTranscriptEnvelope(
    const QuotaSessionTranscriptEnvelope& envelope, std::int64_t otherStoreBytes) const {
    const std::int64_t budget = transcriptEnvelopeBudget(otherStoreBytes);
    // An envelope that already fits is returned without entering the loop.
    if (encodedTranscriptEnvelopeSize(envelope) <= budget) return envelope;
    QuotaSessionTranscriptEnvelope fitted = envelope;
    while (true) {
        if (encodedTranscriptEnvelopeSize(fitted) <= budget) return fitted;
        if (fitted.bundles.size() >= 2) {
            fitted.bundles.pop_back();
            continue;
        }
        // An empty envelope is returned even if its encoded size is still over budget.
        if (fitted.bundles.empty()) return fitted;
        QuotaSessionTranscriptBundle& only = fitted.bundles.front();
        // Each stage is taken only if it changes the bundle, so every pass either shrinks the
        // bundle or moves to a later stage. A header-only bundle equals its own header form, so
        // the loop ends by clearing the bundles.
        if (QuotaSessionTranscriptBundle tightened = tightenedTranscriptBundle(only); !(tightened == only)) {
            only = std::move(tightened);
        } else if (QuotaSessionTranscriptBundle minimal = minimalTranscriptBundle(only); !(minimal == only)) {
            only = std::move(minimal);
        } else if (QuotaSessionTranscriptBundle header = headerOnlyTranscriptBundle(only); !(header == only)) {
            only = std::move(header);
        } else {
            fitted.bundles.clear();
        }
    }
}

} // namespace brinkvault
