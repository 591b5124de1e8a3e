#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "NotificationsTestSupport.h"
#include "support/FreshProcess.h"

namespace brinkvault::notificationstest {
namespace notification_listing_process_tests {

// Runs the host program with `arguments` and gives its standard output and how it ended;
// one that hangs is ended at its deadline and reported timed out.
std::pair<std::string, testsupport::FreshProcessStatus> runHost(const std::vector<std::string>& arguments) {
    // Time enough to start and answer under a sanitizer on a busy machine.
    auto host = testsupport::FreshProcess::ofProgram(BV_HOST_PROGRAM, arguments, 60);
    std::string output = host.readRest();
    return {std::move(output), host.wait()};
}

using NotificationListingProcessTest = NotificationsTest;

TEST_F(NotificationListingProcessTest, HostProgramListsWhatThisProcessPosted) {
    center->setAuthorizationStatus(platform::AuthorizationStatus::authorized);
    QuotaNotificationManager manager(preferencesStore(), inboxStore(), QuotaAlertSurface::macOS);
    QuotaNotifyEnvelope envelope;
    envelope.id = "listed";
    envelope.title = "From another device";
    envelope.body = "Body";
    envelope.badge = 3;
    envelope.extras = {{"run", "7"}};
    manager.deliver(envelope);
    center->waitUntilIdle();

    const auto [output, status] = runHost({"notifications"});
    ASSERT_EQ(status, 0) << output;
    const auto listing = nlohmann::json::parse(output);
    std::vector<nlohmann::json> entries;
    for (const char* list : {"pending", "delivered"}) {
        for (const auto& entry : listing.at(list)) entries.push_back(entry);
    }
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries.front();
    EXPECT_EQ(entry.at("identifier"), "quota.notify.macOS.listed");
    const auto& content = entry.at("content");
    EXPECT_EQ(content.at("title"), envelope.notificationTitle());
    EXPECT_EQ(content.at("badge"), 3);
    EXPECT_EQ(content.at("categoryIdentifier"), "quota.communication");
    EXPECT_EQ(content.at("userInfo").at("qn.run"), "7");
    EXPECT_EQ(content.at("userInfo").at("qn.envelope_id"), "listed");
    EXPECT_EQ(listing.at("authorizationStatus"), "authorized");
}

}  // namespace notification_listing_process_tests
} // namespace brinkvault::notificationstest
