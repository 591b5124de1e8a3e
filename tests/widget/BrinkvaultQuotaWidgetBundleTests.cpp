/*
 * Checks that the widget bundle builds inside a fresh temporary home and that its first widget is
 * the quota widget, with the expected kind, gallery name and description keys, the small, medium
 * and large system families in that order, and content margins left on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "support/TemporaryHome.h"

namespace brinkvault_quota_widget_bundle_tests {

using namespace brinkvault;
using platform::widgetkit::WidgetFamily;

TEST(BrinkvaultQuotaWidgetBundleTests, QuotaWidgetComesFirstWithItsGalleryTextsAndFamilies) {
    // No app-group container exists yet: building the bundle must still succeed.
    testsupport::TemporaryHome home;
    const platform::widgetkit::WidgetBundle bundle = BrinkvaultQuotaWidgetBundle::body();
    // Stops the test before front() is read from an empty widget list.
    ASSERT_FALSE(bundle.widgets.empty());
    const platform::widgetkit::WidgetConfiguration& quota = bundle.widgets.front();
    EXPECT_EQ(quota.kind, "BrinkvaultQuotaWidget");
    EXPECT_EQ(quota.displayName.key(), "Brinkvault");
    EXPECT_EQ(quota.description.key(), "Show synced quota data from Brinkvault across your Macs.");
    EXPECT_EQ(quota.supportedFamilies,
              (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}));
    EXPECT_FALSE(quota.contentMarginsDisabled);
    // The same widget must also be found when the bundle is looked up by its kind.
    EXPECT_NE(bundle.widget("BrinkvaultQuotaWidget"), nullptr);
}

}  // namespace brinkvault_quota_widget_bundle_tests
