#include "platform/widgetkit/WidgetHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/DeviceHome.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/intents/IntentButton.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/widgetkit/WidgetCenter.h"

namespace brinkvault::platform::widgetkit {
namespace {

class HostError : public Error {
public:
    HostError(HostExitCode code, const std::string& message) : Error(message), code_(code) {}
    HostExitCode code() const { return code_; }

private:
    HostExitCode code_;
};

// --flag value pairs; flags without a value are switches.
struct CommandLine {
    std::string command;
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> switches;

    static CommandLine parse(const std::vector<std::string>& arguments) {
        static const std::vector<std::string> switchNames = {"--preview", "--fresh", "--all", "--dump"};
        CommandLine line;
        if (arguments.empty()) throw HostError(HostExitCode::usage, "no command given");
        line.command = arguments.front();
        for (std::size_t index = 1; index < arguments.size(); ++index) {
            const std::string& argument = arguments[index];
            if (argument.rfind("--", 0) != 0) {
                throw HostError(HostExitCode::usage, "unexpected argument \"" + argument + "\"");
            }
            if (std::find(switchNames.begin(), switchNames.end(), argument) != switchNames.end()) {
                line.switches.push_back(argument);
                continue;
            }
            if (index + 1 >= arguments.size()) {
                throw HostError(HostExitCode::usage, argument + " needs a value");
            }
            line.values[argument].push_back(arguments[++index]);
        }
        return line;
    }

    bool has(const std::string& name) const {
        return std::find(switches.begin(), switches.end(), name) != switches.end();
    }

    std::optional<std::string> value(const std::string& name) const {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second.back();
    }

    std::string required(const std::string& name) const {
        auto found = value(name);
        if (!found) throw HostError(HostExitCode::usage, command + " needs " + name);
        return *found;
    }

    std::vector<std::string> all(const std::string& name) const {
        auto found = values.find(name);
        return found == values.end() ? std::vector<std::string>{} : found->second;
    }
};

WidgetFamily parseFamily(const std::string& text) {
    static const std::map<std::string, WidgetFamily> shortNames = {
        {"small", WidgetFamily::systemSmall},
        {"medium", WidgetFamily::systemMedium},
        {"large", WidgetFamily::systemLarge},
        {"extraLarge", WidgetFamily::systemExtraLarge},
        {"circular", WidgetFamily::accessoryCircular},
        {"rectangular", WidgetFamily::accessoryRectangular},
        {"inline", WidgetFamily::accessoryInline},
    };
    if (auto found = shortNames.find(text); found != shortNames.end()) return found->second;
    WidgetFamily family{};
    if (fromString(text, family)) return family;
    throw HostError(HostExitCode::usage, "unknown family \"" + text + "\"");
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw HostError(HostExitCode::badConfiguration, "cannot read " + path.string());
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The entry as the provider made it and, when the widget describes its entries, what its
// view makes of it in the requested family.
// The entry's JSON is moved, not copied: an entry can carry many sources.
JSONValue entryJSON(const WidgetConfiguration& configuration, AnyEntry entry, WidgetFamily family) {
    JSONValue json = JSONValue::object();
    json["date"] = ISO8601::format(entry.date);
    json["entry"] = std::move(entry.json);
    if (configuration.describeEntry) json["description"] = configuration.describeEntry(entry, family);
    return json;
}

JSONValue policyJSON(const TimelineReloadPolicy& policy) {
    switch (policy.kind) {
    case TimelineReloadPolicy::Kind::atEnd: return JSONValue{{"type", "atEnd"}};
    case TimelineReloadPolicy::Kind::never: return JSONValue{{"type", "never"}};
    case TimelineReloadPolicy::Kind::after:
        return JSONValue{{"type", "after"}, {"date", ISO8601::format(policy.date)}};
    }
    return nullptr;
}

JSONEncoder hostEncoder() {
    JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.withoutEscapingSlashes = true;
    return encoder;
}

std::string printed(const JSONValue& value) { return hostEncoder().serialize(value); }

// Streams the text: a timeline of many sources is never held whole as text as well as a tree.
void print(std::ostream& out, const JSONValue& value) {
    hostEncoder().serialize(value, out);
    out << "\n";
}

// Timelines and reload requests, kept in the device home and shared by every host
// process under a file lock.
class HostState {
public:
    HostState() : directory_(DeviceHome::home() / "WidgetHost") {
        std::filesystem::create_directories(directory_);
        lockDescriptor_ = ::open((directory_ / "state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockDescriptor_ >= 0) ::flock(lockDescriptor_, LOCK_EX);
        load();
    }
    ~HostState() {
        if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
    }
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    JSONValue& json() { return state_; }

    void save() {
        const std::string text = printed(state_);
        FileSystem::writeAtomically(directory_ / "state.json",
                                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0600);
    }

private:
    void load() {
        state_ = JSONValue{{"reloads", JSONValue::array()}, {"timelines", JSONValue::object()}};
        std::ifstream file(directory_ / "state.json", std::ios::binary);
        if (!file) return;
        const std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            JSONValue stored = JSONDecoder::parse(contents);
            if (stored.is_object() && stored.contains("reloads") && stored["reloads"].is_array() &&
                stored.contains("timelines") && stored["timelines"].is_object()) {
                state_ = std::move(stored);
            }
        } catch (const DecodingError&) {
            // A damaged state file only costs the cached timelines.
        }
    }

    std::filesystem::path directory_;
    int lockDescriptor_ = -1;
    JSONValue state_;
};

void appendReload(const WidgetReloadRequest& request) {
    HostState state;
    JSONValue entry{{"requestedAt", ISO8601::formatWithMilliseconds(request.requestedAt)}};
    entry["kind"] = request.kind ? JSONValue(*request.kind) : JSONValue(nullptr);
    state.json()["reloads"].push_back(entry);
    state.save();
}

std::optional<Date> lastReloadFor(const JSONValue& reloads, const std::string& kind) {
    std::optional<Date> latest;
    for (const auto& reload : reloads) {
        if (!reload.is_object() || !reload.contains("requestedAt")) continue;
        const auto& requestedKind = reload["kind"];
        if (!requestedKind.is_null() && !(requestedKind.is_string() && requestedKind.get<std::string>() == kind)) {
            continue;
        }
        const auto date = ISO8601::parseWithFractionalSeconds(reload["requestedAt"].get<std::string>());
        if (date && (!latest || *date > *latest)) latest = date;
    }
    return latest;
}

class Session {
public:
    Session(const WidgetBundle& bundle, const CommandLine& line, std::ostream& out,
            const std::function<void(double)>& sleeper)
        : bundle_(bundle), line_(line), out_(out), sleeper_(sleeper) {}

    void run() {
        const std::string& command = line_.command;
        if (command == "list") return list();
        if (command == "placeholder") return placeholder();
        if (command == "snapshot") return snapshot();
        if (command == "timeline") return timeline();
        if (command == "recommendations") return recommendations();
        if (command == "options") return options();
        if (command == "run-intent") return runIntent();
        if (command == "reloads") return reloads();
        if (command == "watch") return watch();
        if (command == "render") return line_.has("--all") ? renderAll() : render();
        throw HostError(HostExitCode::usage, "unknown command \"" + command + "\"");
    }

private:
    const WidgetConfiguration& widget() const {
        const std::string kind = line_.required("--kind");
        const auto* configuration = bundle_.widget(kind);
        if (configuration == nullptr) throw HostError(HostExitCode::unknownKind, "no widget of kind \"" + kind + "\"");
        return *configuration;
    }

    WidgetFamily family(const WidgetConfiguration& configuration) const {
        const WidgetFamily requested = parseFamily(line_.required("--family"));
        if (!configuration.supports(requested)) {
            throw HostError(HostExitCode::unsupportedFamily, configuration.kind + " does not offer the " +
                                                                 std::string(toString(requested)) + " family");
        }
        return requested;
    }

    // The widget's default configuration with the values of --config applied.
    std::unique_ptr<intents::AppIntent> configurationIntent(const WidgetConfiguration& configuration) const {
        auto intent = configuration.makeDefaultIntent();
        if (auto path = line_.value("--config")) applyValues(*intent, readText(*path), *path);
        return intent;
    }

    static void applyValues(intents::AppIntent& intent, const std::string& text, const std::string& origin) {
        try {
            intent.setParameterValuesJSON(JSONDecoder::parse(text));
        } catch (const DecodingError& error) {
            throw HostError(HostExitCode::badConfiguration, origin + ": " + error.description());
        } catch (const intents::IntentParameterError& error) {
            throw HostError(HostExitCode::badConfiguration, origin + ": " + error.description());
        }
    }

    void list() {
        JSONValue widgets = JSONValue::array();
        for (const auto& configuration : bundle_.widgets) {
            JSONValue families = JSONValue::array();
            for (auto family : configuration.supportedFamilies) families.push_back(std::string(toString(family)));
            widgets.push_back(JSONValue{{"kind", configuration.kind},
                                        {"displayName", configuration.displayName.resolved()},
                                        {"description", configuration.description.resolved()},
                                        {"families", families},
                                        {"intent", configuration.intentTypeName},
                                        {"contentMarginsDisabled", configuration.contentMarginsDisabled}});
        }
        JSONValue intentNames = JSONValue::array();
        for (const auto& type : bundle_.intentTypes) intentNames.push_back(type.typeName);
        print(out_, JSONValue{{"widgets", widgets}, {"intents", intentNames}});
    }

    void placeholder() {
        const auto& configuration = widget();
        const auto context = TimelineProviderContext::make(family(configuration));
        print(out_, entryJSON(configuration, configuration.placeholder(context), context.family));
    }

    void snapshot() {
        const auto& configuration = widget();
        const auto context = TimelineProviderContext::make(family(configuration), line_.has("--preview"));
        const auto intent = configurationIntent(configuration);
        print(out_, entryJSON(configuration, configuration.snapshot(*intent, context), context.family));
    }

    static JSONValue computeTimeline(const WidgetConfiguration& configuration, WidgetFamily requestedFamily,
                                     const intents::AppIntent& intent) {
        auto timeline = configuration.timeline(intent, TimelineProviderContext::make(requestedFamily));
        JSONValue entries = JSONValue::array();
        for (auto& entry : timeline.entries) {
            entries.push_back(entryJSON(configuration, std::move(entry), requestedFamily));
        }
        timeline.entries.clear();
        JSONValue output = JSONValue::object();
        output["kind"] = configuration.kind;
        output["family"] = std::string(toString(requestedFamily));
        output["entries"] = std::move(entries);
        output["reloadPolicy"] = policyJSON(timeline.policy);
        return output;
    }

    // A cached timeline stands until its reload date passes or a reload names its kind.
    static bool isStale(const JSONValue& cached, const JSONValue& reloads, const std::string& kind, Date now) {
        const auto computedAt = ISO8601::parseWithFractionalSeconds(cached.value("computedAt", ""));
        if (!computedAt) return true;
        if (auto reload = lastReloadFor(reloads, kind); reload && *reload >= *computedAt) return true;
        const JSONValue& policy = cached["output"]["reloadPolicy"];
        const std::string type = policy.value("type", "atEnd");
        if (type == "never") return false;
        if (type == "after") {
            const auto date = ISO8601::parse(policy.value("date", ""));
            return !date || *date <= now;
        }
        return true;
    }

    JSONValue timelineOutput(bool forceFresh) const {
        const auto& configuration = widget();
        const WidgetFamily requestedFamily = family(configuration);
        const auto intent = configurationIntent(configuration);
        // One cached timeline per widget instance: kind, family and configuration.
        const std::string cacheKey = configuration.kind + "|" + std::string(toString(requestedFamily)) + "|" +
                                     intent->parameterValuesJSON().dump();
        HostState state;
        JSONValue& timelines = state.json()["timelines"];
        const Date now = Clock::now();
        if (!forceFresh && timelines.contains(cacheKey) &&
            !isStale(timelines[cacheKey], state.json()["reloads"], configuration.kind, now)) {
            // The state is dropped with this call: its output is moved out, not copied.
            JSONValue output = std::move(timelines[cacheKey]["output"]);
            output["cached"] = true;
            return output;
        }
        JSONValue& cached = timelines[cacheKey];
        cached = JSONValue::object();
        cached["computedAt"] = ISO8601::formatWithMilliseconds(now);
        cached["output"] = computeTimeline(configuration, requestedFamily, *intent);
        state.save();
        JSONValue output = std::move(cached["output"]);
        output["cached"] = false;
        return output;
    }

    void timeline() { print(out_, timelineOutput(line_.has("--fresh"))); }

    void recommendations() {
        const auto& configuration = widget();
        JSONValue list = JSONValue::array();
        for (const auto& recommendation : configuration.recommendations()) {
            list.push_back(JSONValue{{"description", recommendation.description.resolved()},
                                     {"parameters", recommendation.parameters}});
        }
        print(out_, list);
    }

    void options() {
        std::unique_ptr<intents::AppIntent> intent;
        if (auto intentName = line_.value("--intent")) {
            intent = bundle_.makeIntent(*intentName);
            if (!intent) throw HostError(HostExitCode::unknownIntent, "no intent named \"" + *intentName + "\"");
        } else {
            intent = configurationIntent(widget());
        }
        const std::string name = line_.required("--parameter");
        const auto* parameter = intent->parameter(name);
        if (parameter == nullptr) {
            throw HostError(HostExitCode::unknownIntent, intent->typeName() + " has no parameter \"" + name + "\"");
        }
        JSONValue options = parameter->optionsJSON();
        print(out_, JSONValue{{"parameter", name},
                              {"title", parameter->title().resolved()},
                              {"type", parameter->valueTypeName()},
                              {"options", options}});
    }

    void runIntent() {
        const std::string name = line_.required("--intent");
        auto intent = bundle_.makeIntent(name);
        if (!intent) throw HostError(HostExitCode::unknownIntent, "no intent named \"" + name + "\"");
        if (auto path = line_.value("--params")) applyValues(*intent, readText(*path), *path);
        for (const auto& assignment : line_.all("--param")) {
            const auto equals = assignment.find('=');
            if (equals == std::string::npos) {
                throw HostError(HostExitCode::usage, "--param takes NAME=VALUE, got \"" + assignment + "\"");
            }
            const std::string parameterName = assignment.substr(0, equals);
            const std::string text = assignment.substr(equals + 1);
            auto* parameter = intent->parameter(parameterName);
            if (parameter == nullptr) {
                throw HostError(HostExitCode::unknownIntent, name + " has no parameter \"" + parameterName + "\"");
            }
            // A value that reads as JSON (a number, true, "text") is taken as such; anything else is text.
            JSONValue value;
            try {
                value = JSONDecoder::parse(text);
            } catch (const DecodingError&) {
                value = text;
            }
            try {
                parameter->setValueJSON(value);
            } catch (const intents::IntentParameterError&) {
                parameter->setValueJSON(JSONValue(text));
            }
        }

        auto& center = WidgetCenter::shared();
        const std::size_t before = center.reloadLog().size();
        const auto result = intent->perform();
        const auto log = center.reloadLog();
        JSONValue reloadsJSON = JSONValue::array();
        for (std::size_t index = before; index < log.size(); ++index) {
            appendReload(log[index]);
            reloadsJSON.push_back(log[index].kind ? JSONValue(*log[index].kind) : JSONValue("*"));
        }
        JSONValue output{{"intent", name}, {"parameters", intent->parameterValuesJSON()}, {"reloads", reloadsJSON}};
        if (result.value) output["result"] = *result.value;
        print(out_, output);
    }

    void reloads() {
        HostState state;
        print(out_, state.json()["reloads"]);
    }

    // Recomputes the timeline at its reload date or when a reload names the widget, but
    // never sooner than the minimum interval after the last reload.
    void watch() {
        const auto iterationsText = line_.value("--iterations");
        long long remaining = -1;
        if (iterationsText) {
            try {
                remaining = std::stoll(*iterationsText);
            } catch (const std::exception&) {
                throw HostError(HostExitCode::usage, "--iterations takes a whole number");
            }
        }
        widget(); // an unknown kind fails before the loop
        std::optional<Date> lastReload;
        while (remaining != 0) {
            const Date now = Clock::now();
            if (lastReload && now.timeIntervalSince(*lastReload) < WidgetHost::minimumReloadInterval) {
                sleeper_(WidgetHost::minimumReloadInterval - now.timeIntervalSince(*lastReload));
                continue;
            }
            const JSONValue output = timelineOutput(false);
            if (!output.value("cached", true) || !lastReload) {
                print(out_, output);
                out_ << std::flush;
                lastReload = Clock::now();
                if (remaining > 0) --remaining;
                continue;
            }
            sleeper_(1.0);
        }
    }


    struct RenderRequest {
        WidgetFamily family;
        WidgetRenderingMode mode = WidgetRenderingMode::fullColor;
        ui::ColorScheme scheme = ui::ColorScheme::light;
        double scale = 2;
    };

    RenderRequest renderRequest(WidgetFamily requestedFamily) const {
        RenderRequest request{requestedFamily};
        if (auto mode = line_.value("--mode"); mode && !fromString(*mode, request.mode)) {
            throw HostError(HostExitCode::usage, "--mode takes fullColor, accented or vibrant");
        }
        if (auto appearance = line_.value("--appearance")) {
            if (*appearance != "light" && *appearance != "dark") {
                throw HostError(HostExitCode::usage, "--appearance takes light or dark");
            }
            request.scheme = *appearance == "dark" ? ui::ColorScheme::dark : ui::ColorScheme::light;
        }
        if (auto scale = line_.value("--scale")) {
            if (*scale != "1" && *scale != "2") throw HostError(HostExitCode::usage, "--scale takes 1 or 2");
            request.scale = *scale == "1" ? 1 : 2;
        }
        return request;
    }

    // The entry to draw: a fresh timeline entry unless --entry asks for another kind.
    AnyEntry entryToRender(const WidgetConfiguration& configuration, WidgetFamily requestedFamily) const {
        const std::string kind = line_.value("--entry").value_or("timeline");
        const auto intent = configurationIntent(configuration);
        if (kind == "placeholder") return configuration.placeholder(TimelineProviderContext::make(requestedFamily));
        if (kind == "snapshot" || kind == "preview") {
            return configuration.snapshot(*intent, TimelineProviderContext::make(requestedFamily, kind == "preview"));
        }
        if (kind != "timeline") throw HostError(HostExitCode::usage, "--entry takes timeline, snapshot, preview or placeholder");
        auto timeline = configuration.timeline(*intent, TimelineProviderContext::make(requestedFamily));
        if (timeline.entries.empty()) throw HostError(HostExitCode::failure, configuration.kind + " gave an empty timeline");
        return timeline.entries.front();
    }

    static ui::LayoutResult layOut(const WidgetConfiguration& configuration, const AnyEntry& entry,
                                   const RenderRequest& request) {
        if (!configuration.content) throw HostError(HostExitCode::failure, configuration.kind + " has no view to render");
        ui::Environment environment = ui::Environment::forWidget(request.family, request.scheme, request.mode);
        environment.locale = currentLocaleIdentifier();
        environment.displayScale = request.scale;
        environment.stringTable = [](std::string_view key, std::string_view) {
            return intents::StringTables::lookup(std::string(key));
        };
        const bool isAccessory = request.family == WidgetFamily::accessoryCircular ||
                                 request.family == WidgetFamily::accessoryRectangular ||
                                 request.family == WidgetFamily::accessoryInline;
        // Desktop widgets get the platform's default content margins unless they opt out.
        const ui::EdgeInsets margins =
            isAccessory || configuration.contentMarginsDisabled ? ui::EdgeInsets{} : ui::EdgeInsets::all(16);
        return ui::layout(configuration.content(entry), displaySize(request.family), environment, margins);
    }

    static JSONValue buttonsJSON(const ui::LayoutNode& node, JSONValue buttons = JSONValue::array()) {
        if (node.buttonAction) {
            JSONValue button{{"frame", JSONValue::array({node.frame.x, node.frame.y, node.frame.width, node.frame.height})}};
            if (const auto* action = dynamic_cast<const intents::IntentButtonAction*>(node.buttonAction.get())) {
                button["intent"] = action->intent().typeName();
                button["parameters"] = action->intent().parameterValuesJSON();
            } else {
                button["action"] = node.buttonAction->describe();
            }
            buttons.push_back(std::move(button));
        }
        for (const auto& child : node.children) buttons = buttonsJSON(child, std::move(buttons));
        return buttons;
    }

    static void writePNG(const std::filesystem::path& path, const Data& png) {
        try {
            FileSystem::writeAtomically(path, png);
        } catch (const Error& error) {
            throw HostError(HostExitCode::failure, error.description());
        }
    }

    void render() {
        const auto& configuration = widget();
        const RenderRequest request = renderRequest(family(configuration));
        const std::filesystem::path output = line_.required("--out");
        const AnyEntry entry = entryToRender(configuration, request.family);
        const ui::LayoutResult laidOut = layOut(configuration, entry, request);
        writePNG(output, ui::renderPNG(laidOut, request.scale));
        JSONValue result{{"file", output.string()},
                         {"pixelSize", JSONValue::array({laidOut.canvasSize.width * request.scale,
                                                         laidOut.canvasSize.height * request.scale})},
                         {"widgetURL", laidOut.widgetURL()},
                         {"buttons", buttonsJSON(laidOut.root)}};
        if (line_.has("--dump")) result["tree"] = laidOut.dump();
        print(out_, result);
    }

    // Every widget in every family it offers, light and dark, and accented, with an index page.
    void renderAll() {
        const std::filesystem::path folder = line_.required("--out");
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const double scale = renderRequest(WidgetFamily::systemSmall).scale;
        JSONValue files = JSONValue::array();
        std::string index = "<!doctype html>\n<meta charset=\"utf-8\">\n<title>Brinkvault widgets</title>\n"
                            "<style>body{font-family:sans-serif;background:#888}figure{display:inline-block;"
                            "margin:8px;vertical-align:top}figcaption{font-size:12px}</style>\n";
        for (const auto& configuration : bundle_.widgets) {
            if (!configuration.content) continue;
            index += "<h2>" + htmlEscaped(configuration.kind) + "</h2>\n";
            for (const WidgetFamily widgetFamily : configuration.supportedFamilies) {
                const AnyEntry entry = entryToRender(configuration, widgetFamily);
                const struct { ui::ColorScheme scheme; WidgetRenderingMode mode; const char* name; } variants[] = {
                    {ui::ColorScheme::light, WidgetRenderingMode::fullColor, "light"},
                    {ui::ColorScheme::dark, WidgetRenderingMode::fullColor, "dark"},
                    {ui::ColorScheme::dark, WidgetRenderingMode::accented, "accented"},
                };
                for (const auto& variant : variants) {
                    const RenderRequest request{widgetFamily, variant.mode, variant.scheme, scale};
                    const std::string name = fileNameComponent(configuration.kind) + "-" +
                                             std::string(toString(widgetFamily)) + "-" + variant.name + ".png";
                    writePNG(folder / name, ui::renderPNG(layOut(configuration, entry, request), scale));
                    files.push_back(name);
                    const Size size = displaySize(widgetFamily);
                    index += "<figure><img src=\"" + name + "\" width=\"" + std::to_string(int(size.width)) +
                             "\"><figcaption>" + htmlEscaped(std::string(toString(widgetFamily))) + " · " +
                             variant.name + "</figcaption></figure>\n";
                }
            }
        }
        FileSystem::writeAtomically(folder / "index.html", dataFromString(index));
        print(out_, JSONValue{{"folder", folder.string()}, {"files", files}, {"index", "index.html"}});
    }

    // Kinds are ours, but a file name never takes a path separator from anything.
    static std::string fileNameComponent(const std::string& text) {
        std::string result;
        for (const char character : text) {
            const bool plain = std::isalnum(static_cast<unsigned char>(character)) || character == '.' ||
                               character == '-' || character == '_';
            result += plain ? character : '_';
        }
        return result.empty() || result == "." || result == ".." ? "_" : result;
    }

    static std::string htmlEscaped(const std::string& text) {
        std::string result;
        for (const char character : text) {
            switch (character) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            default: result += character;
            }
        }
        return result;
    }

    const WidgetBundle& bundle_;
    const CommandLine& line_;
    std::ostream& out_;
    const std::function<void(double)>& sleeper_;
};

} // namespace

WidgetHost::WidgetHost(WidgetBundle bundle)
    : bundle_(std::move(bundle)), sleeper_([](double seconds) {
          std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      }) {}

int WidgetHost::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        const CommandLine line = CommandLine::parse(arguments);
        Session(bundle_, line, out, sleeper_).run();
        return int(HostExitCode::success);
    } catch (const HostError& error) {
        err << "brinkvault-widgets: " << error.description() << "\n";
        if (error.code() == HostExitCode::usage) {
            err << "usage: brinkvault-widgets list | placeholder | snapshot | timeline | recommendations | options |"
                   " run-intent | reloads | watch | render  [--kind K] [--family F] [--config FILE] [--preview] [--fresh]"
                   " [--parameter NAME] [--intent NAME] [--param NAME=VALUE] [--iterations N] [--out PATH] [--all]"
                   " [--mode fullColor|accented|vibrant] [--appearance light|dark] [--scale 1|2]"
                   " [--entry timeline|snapshot|preview|placeholder] [--dump]\n";
        }
        return int(error.code());
    } catch (const Error& error) {
        err << "brinkvault-widgets: " << error.description() << "\n";
        return int(HostExitCode::failure);
    } catch (const std::exception& error) {
        err << "brinkvault-widgets: " << error.what() << "\n";
        return int(HostExitCode::failure);
    }
}

} // namespace brinkvault::platform::widgetkit
