/*
 * Turns one session's parsed messages into the batch to store under a sync mode.
 * prepareForPersistence takes the mode's limits from persistenceLimits and filters messages by
 * role and content. It samples a head and tail when there are too many messages, shortens each
 * text through truncatedText and sums the UTF-8 bytes. When a count or byte limit is broken, it
 * lowers the mode one step and starts over, ending in an empty lite batch when promptsOnly still
 * fails. Character counts are plain byte counts for simple ASCII and go through the platform
 * grapheme functions otherwise. Intermediate selections only point into the caller's vector; the
 * batch holds copies.
 */
#include "sessions/QuotaSessionMessagePersistence.h"

#include <algorithm>
#include <unordered_set>

#include "core/QuotaSyncConstants.h"
#include "platform/Text.h"

namespace brinkvault::QuotaSessionMessagePersistence {
namespace message_persistence {
namespace {

bool keepsRole(QuotaSessionSyncMode mode, QuotaSessionRole role) {
    switch (mode) {
    case QuotaSessionSyncMode::lite: return false;
    case QuotaSessionSyncMode::promptsOnly: return role == QuotaSessionRole::user;
    case QuotaSessionSyncMode::promptsAndAnswers:
        return role == QuotaSessionRole::user || role == QuotaSessionRole::assistant;
    case QuotaSessionSyncMode::fullTranscript: return true;
    }
    // Reached only by a value outside the four cases, which keeps no role.
    return false;
}

// One step down; nothing below promptsOnly (the caller then stores nothing).
std::optional<QuotaSessionSyncMode> lowered(QuotaSessionSyncMode mode) {
    switch (mode) {
    case QuotaSessionSyncMode::fullTranscript: return QuotaSessionSyncMode::promptsAndAnswers;
    case QuotaSessionSyncMode::promptsAndAnswers: return QuotaSessionSyncMode::promptsOnly;
    case QuotaSessionSyncMode::promptsOnly:
    // lite is never lowered here because prepareForPersistence returns before its loop for lite.
    case QuotaSessionSyncMode::lite: return std::nullopt;
    }
    return std::nullopt;
}

// The marker's length grows with the digits of the omitted count, and its ellipses are not ASCII,
// so any text carrying the marker is counted by graphemes.
std::string truncationMarker(std::int64_t omittedCharacters) {
    return "\n… [+" + std::to_string(omittedCharacters) + "c truncated] …\n";
}

// In ASCII without a carriage return every byte is one character: most transcript text
// is counted and cut without the grapheme segmenter.
bool isSimpleASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) {
        // A carriage return is kept off the fast path because a CR LF pair is one grapheme but two
        // bytes.
        return static_cast<unsigned char>(byte) < 0x80 && byte != '\r';
    });
}

std::int64_t characterCount(std::string_view text) {
    if (isSimpleASCII(text)) return static_cast<std::int64_t>(text.size());
    return static_cast<std::int64_t>(platform::graphemeCount(text));
}

std::string characterPrefix(std::string_view text, std::int64_t count) {
    // substr clamps a count past the end, so a prefix longer than the text is the whole text.
    if (isSimpleASCII(text)) return std::string(text.substr(0, static_cast<std::size_t>(count)));
    return platform::graphemePrefix(text, static_cast<std::size_t>(count));
}

std::string characterSuffix(std::string_view text, std::int64_t count) {
    if (isSimpleASCII(text)) {
        // Clamping keeps text.size() − kept from wrapping around when the count exceeds the
        // length.
        const auto kept = std::min(text.size(), static_cast<std::size_t>(count));
        return std::string(text.substr(text.size() - kept));
    }
    return platform::graphemeSuffix(text, static_cast<std::size_t>(count));
}

// The first h and the last (limit − h) messages, each id once (the first occurrence).
std::vector<const QuotaSessionMessage*> headAndTail(const std::vector<const QuotaSessionMessage*>& messages,
                                                    std::int64_t limit) {
    // With limit 10, limit/2 is 5 and max(3, 10/3) is 3, so the head is 3 and the tail 7. With
    // limit 4 the floor of 3 gives way to limit/2, so head and tail are 2 each. Callers come here
    // only with more messages than limit, so both ranges are in bounds and do not overlap.
    const std::int64_t head = std::min(limit / 2, std::max<std::int64_t>(3, limit / 3));
    std::vector<const QuotaSessionMessage*> picked(messages.begin(), messages.begin() + head);
    picked.insert(picked.end(), messages.end() - (limit - head), messages.end());
    std::vector<const QuotaSessionMessage*> unique;
    unique.reserve(picked.size());
    // Because the ranges do not overlap, only ids repeated in the input are dropped here, which
    // can leave fewer than limit messages.
    std::unordered_set<std::string> seenIDs;
    for (const QuotaSessionMessage* message : picked) {
        if (seenIDs.insert(message->id).second) unique.push_back(message);
    }
    return unique;
}

// No messages, zero stored counts and lite as the effective mode, while the requested mode and
// degrade state are kept for the caller.
PreparedBatch emptyBatch(std::int64_t parsedCount, QuotaSessionSyncMode requested, bool degraded,
                         std::optional<DegradeReason> reason) {
    PreparedBatch batch;
    batch.effectiveMode = QuotaSessionSyncMode::lite;
    batch.requestedMode = requested;
    batch.didDegrade = degraded;
    batch.degradeReason = reason;
    batch.parsedMessageCount = parsedCount;
    return batch;
}

} // namespace
} // namespace message_persistence

using namespace message_persistence;

// These are the texts fromString matches; a value outside the enum gives an empty text.
std::string_view toString(DegradeReason reason) {
    switch (reason) {
    case DegradeReason::messageCountExceeded: return "messageCountExceeded";
    case DegradeReason::totalBytesExceeded: return "totalBytesExceeded";
    }
    return "";
}

// Leaves reason untouched and returns false when the text names neither case.
bool fromString(std::string_view text, DegradeReason& reason) {
    for (const auto candidate : {DegradeReason::messageCountExceeded, DegradeReason::totalBytesExceeded}) {
        if (toString(candidate) == text) {
            reason = candidate;
            return true;
        }
    }
    return false;
}

PersistenceLimits persistenceLimits(QuotaSessionSyncMode mode) {
    namespace Limits = QuotaSyncConstants::Persistence;
    switch (mode) {
    // prepareForPersistence never reaches these zero limits, since it returns for lite before
    // asking.
    case QuotaSessionSyncMode::lite: return {0, 0, 0};
    case QuotaSessionSyncMode::promptsOnly:
        return {Limits::PromptsOnly::maxMessagesPerSession, Limits::PromptsOnly::maxCharactersPerMessage,
                Limits::PromptsOnly::maxSessionTotalBytes};
    case QuotaSessionSyncMode::promptsAndAnswers:
        return {Limits::PromptsAndAnswers::maxMessagesPerSession, Limits::PromptsAndAnswers::maxCharactersPerMessage,
                Limits::PromptsAndAnswers::maxSessionTotalBytes};
    case QuotaSessionSyncMode::fullTranscript:
        return {Limits::FullTranscript::maxMessagesPerSession, Limits::FullTranscript::maxCharactersPerMessage,
                Limits::FullTranscript::maxSessionTotalBytes};
    }
    return {0, 0, 0};
}

std::string truncatedText(std::string_view text, std::int64_t limit) {
    // A limit below 1 means no cut at all.
    if (limit < 1) return std::string(text);
    const std::int64_t count = characterCount(text);
    if (count <= limit) return std::string(text);
    // The marker length is estimated from the count − limit characters that would be cut, not yet
    // from the final omitted count.
    const std::int64_t markerLength = characterCount(truncationMarker(count - limit));
    // With a three-digit omitted count the marker is 23 characters, so any limit up to 27 gets a
    // plain prefix rather than a marker leaving four or fewer characters of text.
    if (markerLength + 4 >= limit) return characterPrefix(text, limit);
    const std::int64_t available = limit - markerLength;
    // Example: 250 ASCII characters at limit 100 give a 23-character marker for 150, so available
    // is 77, head 38 and tail 39. The marker then names 173, still three digits, and the result is
    // exactly 100 characters.
    const std::int64_t head = available / 2;
    const std::int64_t tail = available - head;
    std::string result = characterPrefix(text, head);
    result += truncationMarker(count - head - tail);
    result += characterSuffix(text, tail);
    // The final count may have one digit more than the estimate, or characters may join
    // at the seams.
    if (characterCount(result) > limit) return characterPrefix(result, limit);
    return result;
}

PreparedBatch prepareForPersistence(const std::vector<QuotaSessionMessage>& messages,
                                    QuotaSessionSyncMode requestedMode) {
    const auto parsedCount = static_cast<std::int64_t>(messages.size());
    // lite stores nothing and does not count as a degradation.
    if (requestedMode == QuotaSessionSyncMode::lite) return emptyBatch(parsedCount, requestedMode, false, std::nullopt);

    QuotaSessionSyncMode mode = requestedMode;
    bool degraded = false;
    std::optional<DegradeReason> reason;
    // Each pass starts again from the whole input.
    for (;;) {
        // At most three passes run, since each lowering moves one step toward promptsOnly and lite
        // is never entered.
        const PersistenceLimits limits = persistenceLimits(mode);
        std::vector<const QuotaSessionMessage*> kept;
        for (const auto& message : messages) {
            if (!keepsRole(mode, message.role)) continue;
            // A message whose text is only whitespace still counts when it carries tool calls.
            if (message.toolCalls.empty() && platform::isBlank(message.text)) continue;
            kept.push_back(&message);
        }
        const auto keptCount = static_cast<std::int64_t>(kept.size());
        const std::int64_t limit = limits.maxMessagesPerSession;
        // More than the multiplier times the limit lowers the mode instead of sampling; between
        // the limit and that bound, the head and tail are kept below.
        if (keptCount > QuotaSyncConstants::Persistence::degradationCountMultiplier * limit) {
            degraded = true;
            reason = DegradeReason::messageCountExceeded;
            if (auto next = lowered(mode)) {
                mode = *next;
                continue;
            }
            // promptsOnly cannot be lowered, so the result is an empty lite batch carrying the
            // requested mode and the reason.
            return emptyBatch(parsedCount, requestedMode, true, reason);
        }
        if (keptCount > limit) kept = headAndTail(kept, limit);

        PreparedBatch batch;
        batch.messages.reserve(kept.size());
        std::int64_t totalBytes = 0;
        for (const QuotaSessionMessage* message : kept) {
            QuotaSessionMessage& stored = batch.messages.emplace_back(*message);
            stored.text = truncatedText(message->text, limits.maxCharactersPerMessage);
            // Only the stored texts count toward the byte total; tool calls and other fields add
            // nothing.
            totalBytes += static_cast<std::int64_t>(stored.text.size());
            batch.totalCharactersStored += characterCount(stored.text);
        }
        // Going over the byte total also lowers the mode, and the next pass filters and truncates
        // again from the original messages under the smaller limits.
        if (totalBytes > limits.maxSessionTotalBytes) {
            degraded = true;
            reason = DegradeReason::totalBytesExceeded;
            if (auto next = lowered(mode)) {
                mode = *next;
                continue;
            }
            return emptyBatch(parsedCount, requestedMode, true, reason);
        }
        batch.effectiveMode = mode;
        batch.requestedMode = requestedMode;
        batch.didDegrade = degraded;
        // didDegrade stays true when a later, lower mode fits, and degradeReason then names the
        // last limit broken.
        batch.degradeReason = degraded ? reason : std::nullopt;
        batch.parsedMessageCount = parsedCount;
        batch.storedMessageCount = static_cast<std::int64_t>(batch.messages.size());
        return batch;
    }
}

} // namespace brinkvault::QuotaSessionMessagePersistence
