#pragma once
// How much of a session the system stores and syncs, stored as its case name.

#include <array>
#include <string_view>

#include "sessions/QuotaSessionContentCaptureMode.h"

namespace brinkvault {

enum class QuotaSessionSyncMode { lite, promptsOnly, promptsAndAnswers, fullTranscript };

inline constexpr std::array<QuotaSessionSyncMode, 4> allQuotaSessionSyncModes{
    QuotaSessionSyncMode::lite, QuotaSessionSyncMode::promptsOnly, QuotaSessionSyncMode::promptsAndAnswers,
    QuotaSessionSyncMode::fullTranscript};

std::string_view toString(QuotaSessionSyncMode mode);
bool fromString(std::string_view text, QuotaSessionSyncMode& mode);

// "Lite", "Prompts Only", "Prompts + Answers", "Full Transcript" (English only).
std::string_view displayName(QuotaSessionSyncMode mode);
// The capture mode at the same position: lite keeps metadata only.
QuotaSessionContentCaptureMode contentCaptureMode(QuotaSessionSyncMode mode);

} // namespace brinkvault
