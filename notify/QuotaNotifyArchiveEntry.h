#pragma once
// One notify message as this device keeps it: the envelope, when and by which path it
// was archived, and how it was delivered. A plain value identified by the envelope's id.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaNotifyArchiveOrigin { localAPI, localQuotaRefreshAlert, iOSMailbox, iOSUbiquitousStore, iOSSameAccountCloudKit };

inline constexpr std::array<QuotaNotifyArchiveOrigin, 5> allQuotaNotifyArchiveOrigins{
    QuotaNotifyArchiveOrigin::localAPI, QuotaNotifyArchiveOrigin::localQuotaRefreshAlert,
    QuotaNotifyArchiveOrigin::iOSMailbox, QuotaNotifyArchiveOrigin::iOSUbiquitousStore,
    QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit};

std::string_view toString(QuotaNotifyArchiveOrigin origin);
// Exact, case-sensitive case name; else false, `origin` untouched.
bool fromString(std::string_view text, QuotaNotifyArchiveOrigin& origin);

// "quota.notify.archive.did_change": posted on the main queue right after the inbox's
// own change notice; observers re-read the archive.
inline constexpr std::string_view quotaNotifyArchiveDidChange = "quota.notify.archive.did_change";

struct QuotaNotifyArchiveEntry {
    QuotaNotifyEnvelope envelope;
    platform::Date archivedAt;
    QuotaNotifyArchiveOrigin origin = QuotaNotifyArchiveOrigin::localAPI;
    std::vector<std::string> deliveredVia;
    std::optional<std::string> pairingToken;
    std::optional<std::string> mailboxRecordName;

    const std::string& id() const { return envelope.id; }

    // The trimmed pairing token, else "source:" + the trimmed source ID, else none.
    std::optional<std::string> sourceFilterKey() const;
    // The trimmed source name, else the trimmed source line, else none.
    std::optional<std::string> sourceDisplayName() const;

    bool operator==(const QuotaNotifyArchiveEntry&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaNotifyArchiveEntry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaNotifyArchiveEntry> {
    std::size_t operator()(const brinkvault::QuotaNotifyArchiveEntry& entry) const noexcept;
};
