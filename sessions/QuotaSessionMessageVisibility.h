#pragma once
// Which messages of a transcript are shown: one switch per kind of author. The last
// switch still on cannot be switched off. A plain value; pure operations.

#include <cstddef>
#include <functional>

#include "platform/JSON.h"
#include "sessions/QuotaSessionRole.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault {

struct QuotaSessionMessageVisibility {
    bool showsSystem = true;    // system and meta
    bool showsUser = true;      // user
    bool showsAssistant = true; // assistant
    bool showsToolCalls = true; // tool and toolResult; also whether others keep their tool calls

    static const QuotaSessionMessageVisibility all;

    bool isShowingEverything() const { return showsSystem && showsUser && showsAssistant && showsToolCalls; }
    // The switch that governs the role.
    bool contains(QuotaSessionRole role) const;
    // Switches the governing field on when it is off or is the only one on; else off.
    QuotaSessionMessageVisibility toggled(QuotaSessionRole role) const;
    // The bundle with only the messages to show, in their order; messages left with
    // neither text (after trimming, as a test only) nor tool calls are dropped.
    QuotaSessionTranscriptBundle applying(const QuotaSessionTranscriptBundle& bundle) const;

    bool operator==(const QuotaSessionMessageVisibility&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionMessageVisibility decode(const platform::JSONDecodingContainer& container);
};

inline constexpr QuotaSessionMessageVisibility QuotaSessionMessageVisibility::all{true, true, true, true};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionMessageVisibility> {
    std::size_t operator()(const brinkvault::QuotaSessionMessageVisibility& visibility) const noexcept;
};
