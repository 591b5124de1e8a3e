/*
 * Builds the desktop behavior settings and carries them to and from JSON, writing all three keys
 * and reading each one optionally.
 */
#include "preferences/QuotaDesktopBehaviorSettings.h"

namespace brinkvault {

// Takes each setting as given; no combination is rejected.
QuotaDesktopBehaviorSettings::QuotaDesktopBehaviorSettings(bool keepRunningAfterWindowClose, bool showMenuBarIcon,
                                                           QuotaMenuBarStatusMode menuBarStatusMode)
    : keepRunningAfterWindowClose(keepRunningAfterWindowClose),
      showMenuBarIcon(showMenuBarIcon),
      menuBarStatusMode(menuBarStatusMode) {}

void QuotaDesktopBehaviorSettings::encode(platform::JSONEncodingContainer& container) const {
    container.encode("keepRunningAfterWindowClose", keepRunningAfterWindowClose);
    container.encode("showMenuBarIcon", showMenuBarIcon);
    container.encode("menuBarStatusMode", menuBarStatusMode);
}

QuotaDesktopBehaviorSettings QuotaDesktopBehaviorSettings::decode(const platform::JSONDecodingContainer& container) {
    // Each fallback is read from a default-constructed object, so the member initializers in the
    // header are the only place the defaults live; a missing key keeps that default.
    QuotaDesktopBehaviorSettings settings;
    settings.keepRunningAfterWindowClose =
        container.decodeIfPresent<bool>("keepRunningAfterWindowClose").value_or(settings.keepRunningAfterWindowClose);
    settings.showMenuBarIcon = container.decodeIfPresent<bool>("showMenuBarIcon").value_or(settings.showMenuBarIcon);
    settings.menuBarStatusMode =
        container.decodeIfPresent<QuotaMenuBarStatusMode>("menuBarStatusMode").value_or(settings.menuBarStatusMode);
    return settings;
}

} // namespace brinkvault
