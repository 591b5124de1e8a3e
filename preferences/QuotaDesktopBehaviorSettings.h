#pragma once
// The Mac application's window and menu-bar behaviour (document field
// "desktopBehavior"). A plain value.

#include <string_view>

#include "core/CaseIterable.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaMenuBarStatusMode { minimal, dual, iconOnly };

template <>
struct CaseTable<QuotaMenuBarStatusMode> {
    static constexpr std::array<std::pair<QuotaMenuBarStatusMode, std::string_view>, 3> cases{{
        {QuotaMenuBarStatusMode::minimal, "minimal"},
        {QuotaMenuBarStatusMode::dual, "dual"},
        {QuotaMenuBarStatusMode::iconOnly, "iconOnly"},
    }};
};

inline std::string_view toString(QuotaMenuBarStatusMode value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaMenuBarStatusMode& value) { return caseFromName(text, value); }

struct QuotaDesktopBehaviorSettings {
    bool keepRunningAfterWindowClose = true;
    bool showMenuBarIcon = true;
    QuotaMenuBarStatusMode menuBarStatusMode = QuotaMenuBarStatusMode::minimal;

    // True, true, minimal: what decoding takes for missing keys.
    QuotaDesktopBehaviorSettings() = default;
    // Stores the fields as given.
    QuotaDesktopBehaviorSettings(bool keepRunningAfterWindowClose, bool showMenuBarIcon,
                                 QuotaMenuBarStatusMode menuBarStatusMode);

    // Every key is optional when reading (missing or null takes the default above) and
    // always written.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaDesktopBehaviorSettings decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
