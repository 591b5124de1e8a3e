#pragma once
// Which message texts are captured when a session is read from its source files.

#include <string_view>

#include "sessions/QuotaSessionRole.h"

namespace brinkvault {

enum class QuotaSessionContentCaptureMode { metadataOnly, promptsOnly, promptsAndAnswers, fullTranscript };

std::string_view toString(QuotaSessionContentCaptureMode mode);
bool fromString(std::string_view text, QuotaSessionContentCaptureMode& mode);

bool keepsUserText(QuotaSessionContentCaptureMode mode);
bool keepsAssistantText(QuotaSessionContentCaptureMode mode);
bool keepsToolPayload(QuotaSessionContentCaptureMode mode);
// User text, assistant text, or for every other role the tool payload rule.
bool keepsText(QuotaSessionContentCaptureMode mode, QuotaSessionRole role);

} // namespace brinkvault
