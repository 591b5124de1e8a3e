#pragma once
// The widget host as a command-line program: lists a bundle's widgets, asks their
// providers for placeholders, snapshots and timelines, lists parameter options, runs
// intents, honours reload requests and lists the device's local notifications. What it must remember (a small record per widget
// and the reload log, see WidgetHostState) is kept in the device home, so one invocation
// sees what an earlier one (or another process) asked.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/widgetkit/Widget.h"

namespace brinkvault::platform::widgetkit {

// Exit codes scripts can test.
enum class HostExitCode : int {
    success = 0,
    failure = 1,
    usage = 2,
    unknownKind = 3,
    unsupportedFamily = 4,
    badConfiguration = 5,
    unknownIntent = 6,
};

class WidgetHost {
public:
    explicit WidgetHost(WidgetBundle bundle);

    // Runs one command; `arguments` excludes the program name. An answer `out` cannot take
    // (checked once it is flushed) fails the command with a message on `err`.
    int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

    // How `watch` waits; tests move a manual clock instead of sleeping.
    void setSleeper(std::function<void(double seconds)> sleeper) { sleeper_ = std::move(sleeper); }

    // The host never reloads a widget sooner than this after its last reload.
    static constexpr double minimumReloadInterval = 60.0;

    // A --config or --params file larger than this is refused (badConfiguration).
    static constexpr std::uint64_t maximumConfigurationBytes = 1 << 20;

    const WidgetBundle& bundle() const { return bundle_; }

private:
    WidgetBundle bundle_;
    std::function<void(double)> sleeper_;
};

} // namespace brinkvault::platform::widgetkit
