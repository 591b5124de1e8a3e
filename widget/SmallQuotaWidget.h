#pragma once
// The small family's layout: the header with the source's labels (no update time) and
// one tile per provider (the entry view hands it at most two), each with the brand
// icon, name, tags, an alert bell, the main window's percentage, one or two bars and the
// window's label with its reset time. Reads no store; values built for every render on
// the main thread.

#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaWindow.h"
#include "platform/ui/View.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct SmallWidgetProviderTile {
    ProviderQuota provider;
    QuotaWindow window; // the main window
    ProviderSubscriptionProfile profile;
    QuotaWidgetConfigurationIntent configuration;
    bool alertEnabled;
    QuotaLanguagePreference language;

    // The account level and fee joined by " · "; the model's name when neither shows,
    // else empty.
    std::string tagLine() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

struct SmallQuotaWidget {
    QuotaSnapshot snapshot;
    std::vector<ProviderQuota> providers; // at most two are given
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
