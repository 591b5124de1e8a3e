// brinkvault-widgets: plays the operating system's widget host for the extension's bundle.

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/Error.h"
#include "platform/ProcessInfo.h"
#include "platform/widgetkit/Widget.h"
#include "platform/widgetkit/WidgetHost.h"

int main(int argc, char** argv) {
    brinkvault::platform::ProcessInfo::setArguments(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<brinkvault::platform::widgetkit::WidgetBundle> bundle;
    try {
        bundle.emplace(brinkvault::BrinkvaultQuotaWidgetBundle::body());
    } catch (const brinkvault::Error& error) {
        // A bundle property list that could not be read, say: no widget without its kind.
        std::cerr << "brinkvault-widgets: " << error.description() << "\n";
        return int(brinkvault::platform::widgetkit::HostExitCode::failure);
    }
    brinkvault::platform::widgetkit::WidgetHost host(std::move(*bundle));
    return host.run(arguments, std::cout, std::cerr);
}
