#pragma once
// Texts a person can read for a session: a display title, a one-line preview and a
// short excerpt. Stored titles are often machine identifiers or the first line of an
// injected context block; those fall back to the first real prompt, then the first
// real reply. Lengths count user-perceived characters. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionMessage.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault::QuotaSessionPresentation {

inline constexpr std::size_t titleLengthLimit = 64;
inline constexpr std::string_view truncationMark = "...";
inline constexpr std::string_view fallbackTitle = "Untitled Session";

// Never empty; "Untitled Session" at worst. An absent bundle has no messages.
std::string readableTitle(const QuotaSessionDescriptor& descriptor, const QuotaSessionTranscriptBundle* transcript);
std::string readableTitle(std::string_view rawTitle, const QuotaSessionTranscriptBundle* transcript);

// The first real prompt, else the first real reply, else the stored title unless it is
// a machine identifier, else the provider's display name.
std::string previewText(const QuotaSessionDescriptor& descriptor, const QuotaSessionTranscriptBundle* transcript);

// The first maxLines user and assistant lines, each cleaned and shortened, joined by
// line feeds and cut to maxCharacters with "..." after. Negative limits count as 0.
std::string shareExcerpt(const QuotaSessionTranscriptBundle* transcript, std::int64_t maxLines,
                         std::int64_t maxCharacters);

// The building blocks, open for their own tests.

// The first non-empty line with its whitespace runs made single spaces and trimmed, a
// leading "[tag]" and then a leading "[[tag]]" removed once each; with `truncate`, a
// line of 65 characters or more becomes its first 64, trimmed, plus "...".
std::string cleanedLine(std::string_view text, bool truncate);
bool isMachineIdentifier(std::string_view text);
bool isInjectedContext(std::string_view text);
std::optional<std::string> firstMeaningfulUserPrompt(const std::vector<QuotaSessionMessage>* messages);
std::optional<std::string> firstMeaningfulAssistantReply(const std::vector<QuotaSessionMessage>* messages);

} // namespace brinkvault::QuotaSessionPresentation
