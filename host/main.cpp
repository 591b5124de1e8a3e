// brinkvault-widgets: plays the operating system's widget host for the extension's bundle.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/ProcessInfo.h"
#include "platform/UserNotificationCenter.h"
#include "platform/widgetkit/WidgetHost.h"

int main(int argc, char** argv) {
    brinkvault::platform::ProcessInfo::setArguments(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "notifications") {
        // The device's local notifications: what is pending and what was delivered.
        const bool pretty = std::find(arguments.begin(), arguments.end(), "--pretty") != arguments.end();
        try {
            const auto snapshot = brinkvault::platform::UserNotificationCenter::current()->snapshot();
            std::cout << brinkvault::platform::UserNotificationCenter::snapshotJSON(snapshot, pretty) << "\n";
            return 0;
        } catch (const std::exception& error) {
            std::cerr << "brinkvault-widgets: notifications: " << error.what() << "\n";
            return 1;
        }
    }
    brinkvault::platform::widgetkit::WidgetHost host(brinkvault::BrinkvaultQuotaWidgetBundle::body());
    return host.run(arguments, std::cout, std::cerr);
}
