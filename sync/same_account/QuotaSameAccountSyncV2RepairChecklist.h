#pragma once
// The four-item repair checklist of the same-account sync diagnostics: per kind of data,
// how the cloud's count compares with this device's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brinkvault {

// Stored as the case name.
enum class QuotaSameAccountSyncV2RepairChecklistStatus { ready, missing, behind, extraLocal };
std::string_view toString(QuotaSameAccountSyncV2RepairChecklistStatus status);
// Exactly the four case names, case-sensitive; none for any other text.
std::optional<QuotaSameAccountSyncV2RepairChecklistStatus> repairChecklistStatusFromString(std::string_view text);

struct QuotaSameAccountSyncV2RepairChecklistItem {
    // "source", "descriptor", "transcript" or "notify"; also the item's identity.
    std::string kind;
    QuotaSameAccountSyncV2RepairChecklistStatus status = QuotaSameAccountSyncV2RepairChecklistStatus::missing;
    std::int64_t cloudCount = 0;
    std::int64_t localCount = 0;

    const std::string& id() const { return kind; }

    // Both 0: missing; fewer local: behind; more local: extraLocal; else ready.
    static QuotaSameAccountSyncV2RepairChecklistItem make(std::string kind, std::int64_t cloudCount,
                                                          std::int64_t localCount);

    bool operator==(const QuotaSameAccountSyncV2RepairChecklistItem&) const = default;
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSameAccountSyncV2RepairChecklistStatus> {
    std::size_t operator()(brinkvault::QuotaSameAccountSyncV2RepairChecklistStatus status) const noexcept {
        return std::hash<std::string_view>()(brinkvault::toString(status));
    }
};
