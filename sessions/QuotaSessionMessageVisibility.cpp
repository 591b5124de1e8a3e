/*
 * Filters transcript messages by role through four switches. governingField maps each role to its
 * switch as a member pointer, which contains reads and toggled flips. applying copies a bundle's
 * descriptive fields and keeps the shown messages in order, stripping tool calls from non-tool
 * messages when showsToolCalls is off. encode and decode use the same four keys, and the hash
 * feeds the same four switches.
 */
#include "sessions/QuotaSessionMessageVisibility.h"

#include "core/HashCombine.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

// system and meta share showsSystem, while tool and toolResult share showsToolCalls. A member
// pointer lets this one mapping serve both reading in contains and writing in toggled.
bool QuotaSessionMessageVisibility::*governingField(QuotaSessionRole role) {
    switch (role) {
    case QuotaSessionRole::system:
    case QuotaSessionRole::meta: return &QuotaSessionMessageVisibility::showsSystem;
    case QuotaSessionRole::user: return &QuotaSessionMessageVisibility::showsUser;
    case QuotaSessionRole::assistant: return &QuotaSessionMessageVisibility::showsAssistant;
    case QuotaSessionRole::tool:
    case QuotaSessionRole::toolResult: return &QuotaSessionMessageVisibility::showsToolCalls;
    }
    // Reached only by a value outside the enum.
    return &QuotaSessionMessageVisibility::showsSystem;
}

} // namespace

bool QuotaSessionMessageVisibility::contains(QuotaSessionRole role) const { return this->*governingField(role); }

QuotaSessionMessageVisibility QuotaSessionMessageVisibility::toggled(QuotaSessionRole role) const {
    QuotaSessionMessageVisibility result = *this;
    // Counts the switches that are on before the change. Example: with only showsUser on, toggling
    // user gives !true || true, so it stays on; toggling assistant gives !false, so it turns on.
    const int shownCount = int(showsSystem) + int(showsUser) + int(showsAssistant) + int(showsToolCalls);
    bool& field = result.*governingField(role);
    field = !field || shownCount == 1;
    return result;
}

QuotaSessionTranscriptBundle QuotaSessionMessageVisibility::applying(const QuotaSessionTranscriptBundle& bundle) const {
    // Every field but the messages is copied; the messages are filtered one by one.
    QuotaSessionTranscriptBundle result;
    result.id = bundle.id;
    result.sourceID = bundle.sourceID;
    result.sourceName = bundle.sourceName;
    result.provider = bundle.provider;
    result.sessionTitle = bundle.sessionTitle;
    result.projectPath = bundle.projectPath;
    result.syncMode = bundle.syncMode;
    result.exportedAt = bundle.exportedAt;
    for (const auto& message : bundle.messages) {
        if (!contains(message.role)) continue;
        // Tool and toolResult messages always keep their tool calls; other roles keep them only
        // while showsToolCalls is on.
        const bool isToolMessage = message.role == QuotaSessionRole::tool || message.role == QuotaSessionRole::toolResult;
        const bool keepsToolCalls = isToolMessage || showsToolCalls;
        // A blank message survives only if it has tool calls it may keep, so an assistant message
        // holding only tool calls disappears when showsToolCalls is off.
        if (platform::isBlank(message.text) && (!keepsToolCalls || message.toolCalls.empty())) continue;
        QuotaSessionMessage& kept = result.messages.emplace_back(message);
        if (!keepsToolCalls) kept.toolCalls.clear();
    }
    return result;
}

void QuotaSessionMessageVisibility::encode(platform::JSONEncodingContainer& container) const {
    container.encode("showsSystem", showsSystem);
    container.encode("showsUser", showsUser);
    container.encode("showsAssistant", showsAssistant);
    container.encode("showsToolCalls", showsToolCalls);
}

QuotaSessionMessageVisibility QuotaSessionMessageVisibility::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionMessageVisibility visibility;
    visibility.showsSystem = container.decode<bool>("showsSystem");
    visibility.showsUser = container.decode<bool>("showsUser");
    visibility.showsAssistant = container.decode<bool>("showsAssistant");
    visibility.showsToolCalls = container.decode<bool>("showsToolCalls");
    return visibility;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionMessageVisibility>::operator()(
    const brinkvault::QuotaSessionMessageVisibility& visibility) const noexcept {
    using brinkvault::hashing::feed;
    // Feeds the four switches in a fixed order, so values equal under == hash alike.
    std::size_t seed = 0;
    feed(seed, visibility.showsSystem);
    feed(seed, visibility.showsUser);
    feed(seed, visibility.showsAssistant);
    feed(seed, visibility.showsToolCalls);
    return seed;
}
