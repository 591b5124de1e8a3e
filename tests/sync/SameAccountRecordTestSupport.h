/*
 * Gives the record codec tests fixed inputs whose text fields carry stray spaces, newlines, blank
 * values or capitals, so the tests can see what the codec trims or drops. The dump side turns a
 * cloudkit record into comparable text. Values that would print unstably are reduced: doubles to
 * 17 significant digits, dates to ISO 8601 text plus seconds since 1970, and bytes to their length
 * and a short SHA-256 prefix. This lets two dumps be compared as whole strings.
 */
#pragma once
// Shared by the record codec tests: fixed values of every type the codec carries, and a
// dump of a record (type, name, then each field's name, kind and value in write order).

#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Crypto.h"
#include "platform/Date.h"
#include "platform/Text.h"
#include "platform/cloudkit/Record.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "SameAccountSyncTestSupport.h"

namespace brinkvault::testsupport {

// A fixed epoch string shared by tests; the shadow dry run over real stores uses it as the ledger
// epoch and as the notify entry's epoch.
inline const std::string recordEpoch = "v2-1772366400000-3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Every optional argument is nullopt, the list argument is empty and the strategy is unknown, so
// only the id and display name reach the codec.
inline ProviderQuota recordProvider(std::string id, std::string displayName) {
    return ProviderQuota(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         {}, QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
}

// A test may pass its own provider list; otherwise two bare providers are used. The snapshot
// instant here is one minute before the one snapshotRecord stamps on its record (11:59 against
// 12:00).
inline QuotaSnapshot recordSnapshot(std::vector<ProviderQuota> providers = {recordProvider("claude", "Claude"),
                                                                            recordProvider("codex", "Codex")}) {
    return QuotaSnapshot(1, instant("2026-03-01T11:59:00Z"), std::nullopt, std::move(providers));
}

// By default the source ID has a leading space and a trailing newline, and the host name has
// spaces on both sides, so trimming shows. Callers pass plain values to avoid that, as the shadow
// dry run does with a null host name.
inline QuotaSourceSnapshotRecord snapshotRecord(std::optional<std::string> sourceID = std::string(" mac-studio\n"),
                                                std::string sourceName = "Studio",
                                                std::optional<std::string> hostName = std::string("  studio.local ")) {
    return QuotaSourceSnapshotRecord("record-1", std::move(sourceID), std::move(sourceName), std::move(hostName),
                                     std::string("macOS"), std::nullopt, QuotaSourceSyncChannel::kvs, recordSnapshot(),
                                     instant("2026-03-01T12:00:00Z", 0.25));
}

// A descriptor for session-7 of source mac-studio. The shadow dry run stores it in the catalog and
// then asks for other source and session pairs, which miss.
inline QuotaSessionDescriptor recordDescriptor() {
    return QuotaSessionDescriptor("session-7", "mac-studio", "Studio", {"claude", "Claude"},
                                  std::string(" /Users/me/project "), "Fix the build", instant("2026-02-28T09:00:00Z"),
                                  instant("2026-02-28T10:30:00Z"), 12, 4,
                                  QuotaSessionTokenUsage{1000, 2000, 300, 40, 1.25}, {},
                                  QuotaSessionSyncMode::promptsAndAnswers, instant("2026-02-28T10:31:00Z"));
}

// Only id, role and text are set; every other member keeps what the default constructor gives it.
inline QuotaSessionMessage recordMessage(std::string id, QuotaSessionRole role, std::string text) {
    QuotaSessionMessage message;
    message.id = std::move(id);
    message.role = role;
    message.text = std::move(text);
    return message;
}

// Five messages, two of them from the user.
inline QuotaSessionTranscriptBundle recordBundle() {
    // The roles run user, assistant, tool, user, assistant, so a tool entry sits between two user
    // turns. The sync mode is full transcript, unlike the descriptor's prompts-and-answers.
    return QuotaSessionTranscriptBundle(
        "session-7", "mac-studio", "Studio", {"claude", "Claude"}, "Fix the build", std::nullopt,
        QuotaSessionSyncMode::fullTranscript, instant("2026-02-28T10:31:00Z"),
        {recordMessage("m1", QuotaSessionRole::user, "Why does it fail?"),
         recordMessage("m2", QuotaSessionRole::assistant, "A missing include."),
         recordMessage("m3", QuotaSessionRole::tool, "grep"), recordMessage("m4", QuotaSessionRole::user, "Add it."),
         recordMessage("m5", QuotaSessionRole::assistant, "Done.")},
        true);
}

inline QuotaNotifyEnvelope recordEnvelope() {
    // Several fields carry padding: the id has spaces and capitals, the title and source name are
    // padded, the target device key has spaces, and the provider display name is nothing but
    // spaces.
    QuotaNotifyEnvelope envelope;
    envelope.id = "  Env-42 ";
    envelope.createdAt = instant("2026-03-01T08:00:00Z");
    envelope.title = " Build finished ";
    envelope.body = "All green";
    envelope.sourceID = std::string("mac-studio");
    envelope.sourceName = std::string(" Studio ");
    envelope.providerID = std::string("claude");
    envelope.providerDisplayName = std::string("   ");
    envelope.level = std::string("info");
    envelope.targetDeviceKey = std::string(" iPhone-15 ");
    envelope.category = QuotaNotifyMessageCategory::taskComplete;
    return envelope;
}

// Formats one field value by kind; any kind without a case falls back to the value's own debug
// description.
inline std::string dumpFieldValue(const platform::cloudkit::FieldValue& value) {
    using Kind = platform::cloudkit::FieldValue::Kind;
    switch (value.kind()) {
    case Kind::text:
        return "text \"" + *value.asText() + "\"";
    case Kind::int64:
        return "int64 " + std::to_string(*value.asInt64());
    // Seventeen significant digits are enough to tell any two distinct doubles apart, so two dumps
    // match only if the doubles are equal.
    case Kind::doubleValue: return platform::cFormat("double %.17g", *value.asDouble());
    case Kind::date:
        // A date prints as ISO 8601 text followed by seconds since 1970 to three decimals; a time
        // 0.25 s past a whole second therefore ends in .250 in the brackets.
        return "date " + platform::ISO8601::format(*value.asDate()) +
               platform::cFormat(" (%.3f)", value.asDate()->timeIntervalSince1970());
    case Kind::bytes:
        // Bytes print as their count and the first 16 hex digits of their SHA-256. Large blobs
        // stay short, yet different content still gives different text.
        return "bytes " + std::to_string(value.asBytes()->size()) +
               " sha256:" + platform::sha256Hex(std::span<const std::uint8_t>(*value.asBytes())).substr(0, 16);
    default:
        return value.debugDescription();
    }
}

inline std::string dumpRecord(const platform::cloudkit::Record& record) {
    // The header reads 'type name @ zone/owner', for example 'T r1 @ Z/O'. Each field then follows
    // on its own line, indented by two spaces, in the order fields() yields them.
    std::string text = record.recordType() + " " + record.recordID().recordName + " @ " +
                       record.recordID().zoneID.zoneName + "/" + record.recordID().zoneID.ownerName + "\n";
    for (const auto& [name, value] : record.fields()) text += "  " + name + " " + dumpFieldValue(value) + "\n";
    return text;
}

// Only the field names, in the order allKeys returns them, for tests that check which keys a
// record carries.
inline std::vector<std::string> fieldNames(const platform::cloudkit::Record& record) { return record.allKeys(); }

} // namespace brinkvault::testsupport
