/*
 * Implements a record's identity rules. A normalizing helper feeds displayDeduplicationKey;
 * shouldReplaceDisplayDuplicate ranks duplicates by generation time, then receipt time; and
 * sameAccountSyncSourceID takes the first identity present. encode and decode map each field to a
 * key of the same name, and decode builds the record through the member-wise constructor.
 */
#include "persistence/QuotaSourceSnapshotRecord.h"

#include <utility>

#include "platform/Text.h"

namespace brinkvault {

namespace {

// Trimmed and lower-cased (root locale); empty for an absent or blank text, which then
// counts as missing.
std::string normalized(const std::optional<std::string>& text) {
    if (!text) return {};
    return platform::lowercased(platform::trimmed(*text));
}

} // namespace

QuotaSourceSnapshotRecord::QuotaSourceSnapshotRecord(std::string id, std::optional<std::string> sourceID,
                                                     std::string sourceName, std::optional<std::string> hostName,
                                                     std::optional<std::string> platformLabel,
                                                     std::optional<std::string> pairingToken,
                                                     QuotaSourceSyncChannel channel, QuotaSnapshot snapshot,
                                                     platform::Date receivedAt)
    : id(std::move(id)),
      sourceID(std::move(sourceID)),
      sourceName(std::move(sourceName)),
      hostName(std::move(hostName)),
      platformLabel(std::move(platformLabel)),
      pairingToken(std::move(pairingToken)),
      channel(channel),
      snapshot(std::move(snapshot)),
      receivedAt(receivedAt) {}

// Either signal suffices, so a kvs-channel record that carries a token still counts as a pairing
// source.
bool QuotaSourceSnapshotRecord::isPairingSource() const {
    return pairingToken.has_value() || channel == QuotaSourceSyncChannel::pairing;
}

std::string QuotaSourceSnapshotRecord::displayDeduplicationKey() const {
    // An absent label is an older Mac that did not send one; an empty one is not a Mac.
    const bool isMac = !platformLabel || platform::localizedCaseInsensitiveContains(*platformLabel, "macos");
    // For example, channel kvs, platformLabel "macOS 14.5" and hostName " Studio.local " give
    // "kvs-host:studio.local". A kvs record with a non-Mac label, or with a blank host and a blank
    // name, falls through to the keys below.
    if (channel == QuotaSourceSyncChannel::kvs && isMac) {
        if (auto host = normalized(hostName); !host.empty()) return "kvs-host:" + host;
        if (auto name = normalized(sourceName); !name.empty()) return "kvs-source:" + name;
    }
    // A blank sourceID is skipped like an absent one, so " ABC " gives "source:abc", but "  "
    // moves on to the pairing token.
    if (auto source = normalized(sourceID); !source.empty()) return "source:" + source;
    if (auto token = normalized(pairingToken); !token.empty()) return "pairing:" + token;
    return "record:" + normalized(id);
}

bool QuotaSourceSnapshotRecord::shouldReplaceDisplayDuplicate(const QuotaSourceSnapshotRecord& other) const {
    // Generation time decides alone when it differs: a snapshot generated at 10:00 beats one
    // generated at 09:00 even if the latter arrived later.
    if (snapshot.generatedAt != other.snapshot.generatedAt) return snapshot.generatedAt > other.snapshot.generatedAt;
    return receivedAt >= other.receivedAt;
}

std::string QuotaSourceSnapshotRecord::sameAccountSyncSourceID() const {
    std::string candidate = id;
    // A present sourceID is taken even when blank. The snapshot's source is then not consulted,
    // and the blank trims to empty, so id is returned.
    if (sourceID) {
        candidate = *sourceID;
    } else if (snapshot.source) {
        candidate = snapshot.source->sourceID;
    }
    std::string trimmedCandidate = platform::trimmed(candidate);
    // For example, id " r1 " with sourceID "" returns " r1 " untrimmed.
    if (trimmedCandidate.empty()) return id;
    return trimmedCandidate;
}

void QuotaSourceSnapshotRecord::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encodeIfPresent("sourceID", sourceID);
    container.encode("sourceName", sourceName);
    container.encodeIfPresent("hostName", hostName);
    container.encodeIfPresent("platformLabel", platformLabel);
    container.encodeIfPresent("pairingToken", pairingToken);
    container.encode("channel", channel);
    container.encode("snapshot", snapshot);
    container.encode("receivedAt", receivedAt);
}

// Each value goes into a local so the record is built in one constructor call, under the same keys
// encode writes.
QuotaSourceSnapshotRecord QuotaSourceSnapshotRecord::decode(const platform::JSONDecodingContainer& container) {
    auto id = container.decode<std::string>("id");
    auto sourceID = container.decodeIfPresent<std::string>("sourceID");
    auto sourceName = container.decode<std::string>("sourceName");
    auto hostName = container.decodeIfPresent<std::string>("hostName");
    auto platformLabel = container.decodeIfPresent<std::string>("platformLabel");
    auto pairingToken = container.decodeIfPresent<std::string>("pairingToken");
    const auto channel = container.decode<QuotaSourceSyncChannel>("channel");
    auto snapshot = container.decode<QuotaSnapshot>("snapshot");
    const auto receivedAt = container.decode<platform::Date>("receivedAt");
    return QuotaSourceSnapshotRecord(std::move(id), std::move(sourceID), std::move(sourceName), std::move(hostName),
                                     std::move(platformLabel), std::move(pairingToken), channel, std::move(snapshot),
                                     receivedAt);
}

} // namespace brinkvault
