// brinkvault-widgets: plays the operating system's widget host for the extension's bundle.

#include <iostream>
#include <string>
#include <vector>

#include "calendar/BrinkvaultQuotaWidgetBundle.h"
#include "platform/ProcessInfo.h"
#include "platform/widgetkit/WidgetHost.h"

int main(int argc, char** argv) {
    brinkvault::platform::ProcessInfo::setArguments(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    brinkvault::platform::widgetkit::WidgetHost host(brinkvault::BrinkvaultQuotaWidgetBundle::body());
    return host.run(arguments, std::cout, std::cerr);
}
