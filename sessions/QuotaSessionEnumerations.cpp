/*
 * Maps each session enumeration to and from its stored text through one name table per type, and
 * works out which message texts a capture mode keeps and which capture mode and label each sync
 * mode has. All the toString and fromString overloads share two templates that walk a table in
 * order, so each table is the one place a stored name is spelled. Sync and capture modes use the
 * same case names except lite, whose capture mode is metadataOnly.
 */
#include <array>
#include <utility>

#include "sessions/QuotaSessionContentCaptureMode.h"
#include "sessions/QuotaSessionGranularity.h"
#include "sessions/QuotaSessionPayloadStorageMode.h"
#include "sessions/QuotaSessionRole.h"
#include "sessions/QuotaSessionSyncMode.h"
#include "sessions/QuotaSessionTokenUsageSource.h"

namespace brinkvault {

namespace {

template <typename Enum, std::size_t count>
using NameTable = std::array<std::pair<Enum, std::string_view>, count>;

// Linear search. A value missing from the table, such as one cast from an integer outside the
// enum, gets the first entry's name, so each table's first row is also its default.
template <typename Enum, std::size_t count>
std::string_view nameOf(const NameTable<Enum, count>& names, Enum value) {
    for (const auto& [candidate, name] : names) {
        if (candidate == value) return name;
    }
    return names.front().second;
}

// Exact, case-sensitive comparison, so "User" matches nothing. On a miss it returns false and
// leaves value as the caller set it.
template <typename Enum, std::size_t count>
bool valueNamed(const NameTable<Enum, count>& names, std::string_view text, Enum& value) {
    for (const auto& [candidate, name] : names) {
        if (name == text) {
            value = candidate;
            return true;
        }
    }
    return false;
}

// Row order matters only for the fallback in nameOf: an unknown role prints as "system". Changing
// a text here changes what is written, and text stored under the old spelling no longer matches in
// fromString.
constexpr NameTable<QuotaSessionRole, 6> roleNames{{
    {QuotaSessionRole::system, "system"},
    {QuotaSessionRole::user, "user"},
    {QuotaSessionRole::assistant, "assistant"},
    {QuotaSessionRole::tool, "tool"},
    {QuotaSessionRole::toolResult, "toolResult"},
    {QuotaSessionRole::meta, "meta"},
}};

constexpr NameTable<QuotaSessionContentCaptureMode, 4> captureModeNames{{
    {QuotaSessionContentCaptureMode::metadataOnly, "metadataOnly"},
    {QuotaSessionContentCaptureMode::promptsOnly, "promptsOnly"},
    {QuotaSessionContentCaptureMode::promptsAndAnswers, "promptsAndAnswers"},
    {QuotaSessionContentCaptureMode::fullTranscript, "fullTranscript"},
}};

// An unknown sync mode prints as "lite", the first row.
constexpr NameTable<QuotaSessionSyncMode, 4> syncModeNames{{
    {QuotaSessionSyncMode::lite, "lite"},
    {QuotaSessionSyncMode::promptsOnly, "promptsOnly"},
    {QuotaSessionSyncMode::promptsAndAnswers, "promptsAndAnswers"},
    {QuotaSessionSyncMode::fullTranscript, "fullTranscript"},
}};

constexpr NameTable<QuotaSessionGranularity, 3> granularityNames{{
    {QuotaSessionGranularity::day, "day"},
    {QuotaSessionGranularity::week, "week"},
    {QuotaSessionGranularity::month, "month"},
}};

// An unknown source prints as "native".
constexpr NameTable<QuotaSessionTokenUsageSource, 4> tokenUsageSourceNames{{
    {QuotaSessionTokenUsageSource::native, "native"},
    {QuotaSessionTokenUsageSource::cumulativeDelta, "cumulativeDelta"},
    {QuotaSessionTokenUsageSource::sessionSummary, "sessionSummary"},
    {QuotaSessionTokenUsageSource::heuristicEstimate, "heuristicEstimate"},
}};

constexpr NameTable<QuotaSessionPayloadStorageMode, 3> payloadStorageModeNames{{
    {QuotaSessionPayloadStorageMode::full, "full"},
    {QuotaSessionPayloadStorageMode::deltaAppend, "deltaAppend"},
    {QuotaSessionPayloadStorageMode::descriptorOnly, "descriptorOnly"},
}};

} // namespace

std::string_view toString(QuotaSessionRole role) { return nameOf(roleNames, role); }
bool fromString(std::string_view text, QuotaSessionRole& role) { return valueNamed(roleNames, text, role); }

std::string_view toString(QuotaSessionContentCaptureMode mode) { return nameOf(captureModeNames, mode); }
bool fromString(std::string_view text, QuotaSessionContentCaptureMode& mode) {
    return valueNamed(captureModeNames, text, mode);
}

std::string_view toString(QuotaSessionSyncMode mode) { return nameOf(syncModeNames, mode); }
bool fromString(std::string_view text, QuotaSessionSyncMode& mode) { return valueNamed(syncModeNames, text, mode); }

std::string_view toString(QuotaSessionGranularity granularity) { return nameOf(granularityNames, granularity); }
bool fromString(std::string_view text, QuotaSessionGranularity& granularity) {
    return valueNamed(granularityNames, text, granularity);
}

std::string_view toString(QuotaSessionTokenUsageSource source) { return nameOf(tokenUsageSourceNames, source); }
bool fromString(std::string_view text, QuotaSessionTokenUsageSource& source) {
    return valueNamed(tokenUsageSourceNames, text, source);
}

std::string_view toString(QuotaSessionPayloadStorageMode mode) { return nameOf(payloadStorageModeNames, mode); }
bool fromString(std::string_view text, QuotaSessionPayloadStorageMode& mode) {
    return valueNamed(payloadStorageModeNames, text, mode);
}

// Every mode except metadataOnly keeps the user's prompts.
bool keepsUserText(QuotaSessionContentCaptureMode mode) { return mode != QuotaSessionContentCaptureMode::metadataOnly; }

bool keepsAssistantText(QuotaSessionContentCaptureMode mode) {
    return mode == QuotaSessionContentCaptureMode::promptsAndAnswers ||
           mode == QuotaSessionContentCaptureMode::fullTranscript;
}

bool keepsToolPayload(QuotaSessionContentCaptureMode mode) {
    return mode == QuotaSessionContentCaptureMode::fullTranscript;
}

// User and assistant text follow their own rules. Every other role (system, tool, toolResult,
// meta) is kept only under fullTranscript. For example, promptsAndAnswers keeps user and assistant
// text but drops a toolResult.
bool keepsText(QuotaSessionContentCaptureMode mode, QuotaSessionRole role) {
    switch (role) {
    case QuotaSessionRole::user: return keepsUserText(mode);
    case QuotaSessionRole::assistant: return keepsAssistantText(mode);
    default: return keepsToolPayload(mode);
    }
}

// This label is for display, not storage: fromString cannot read it back. The return after the
// switch covers values outside the enumerators.
std::string_view displayName(QuotaSessionSyncMode mode) {
    switch (mode) {
    case QuotaSessionSyncMode::lite: return "Lite";
    case QuotaSessionSyncMode::promptsOnly: return "Prompts Only";
    case QuotaSessionSyncMode::promptsAndAnswers: return "Prompts + Answers";
    case QuotaSessionSyncMode::fullTranscript: return "Full Transcript";
    }
    return "Lite";
}

// Maps one to one: each sync mode picks the capture mode of the same name, and lite maps to
// metadataOnly. metadataOnly is also the answer for values outside the enumerators.
QuotaSessionContentCaptureMode contentCaptureMode(QuotaSessionSyncMode mode) {
    switch (mode) {
    case QuotaSessionSyncMode::lite: return QuotaSessionContentCaptureMode::metadataOnly;
    case QuotaSessionSyncMode::promptsOnly: return QuotaSessionContentCaptureMode::promptsOnly;
    case QuotaSessionSyncMode::promptsAndAnswers: return QuotaSessionContentCaptureMode::promptsAndAnswers;
    case QuotaSessionSyncMode::fullTranscript: return QuotaSessionContentCaptureMode::fullTranscript;
    }
    return QuotaSessionContentCaptureMode::metadataOnly;
}

} // namespace brinkvault
