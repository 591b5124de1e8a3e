#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "NotificationsTestSupport.h"

extern char** environ;

namespace brinkvault::notificationstest {
namespace notification_listing_process_tests {

// Runs the host program with `arguments` and gives its standard output and exit status.
std::pair<std::string, int> runHost(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {"", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> texts{BV_HOST_PROGRAM};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, BV_HOST_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; spawned == 0 && (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, count);
    close(pipeEnds[0]);
    int status = -1;
    if (spawned == 0) waitpid(child, &status, 0);
    return {output, spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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
