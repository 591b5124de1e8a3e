#include "platform/widgetkit/WidgetHost.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/Clock.h"
#include "platform/DeviceHome.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/UserNotificationCenter.h"
#include "platform/intents/IntentButton.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "platform/widgetkit/WidgetHostState.h"
#include "platform/AsciiCharacters.h"

namespace brinkvault::platform::widgetkit {
namespace {

class HostError : public Error {
public:
    HostError(HostExitCode code, const std::string& message, std::string usage = {})
        : Error(message), code_(code), usage_(std::move(usage)) {}
    HostExitCode code() const { return code_; }
    // For a usage error, the usage to show when it is narrower than the command's.
    const std::string& usage() const { return usage_; }

private:
    HostExitCode code_;
    std::string usage_;
};

// One way to call a command: its synopsis (lines after the first continue it) and the
// options it reads besides --pretty and --help. A form with a `selector` is the one the
// command runs when that option is on the line; the form without one runs otherwise.
struct Form {
    std::string_view selector;
    const char* synopsis;
    std::vector<std::string_view> options;

    bool takes(std::string_view option) const {
        return option == "--pretty" || option == "--help" ||
               std::find(options.begin(), options.end(), option) != options.end();
    }
};

// A command as its help shows it: the overview prints the one-line summary, the command's
// own help its forms' synopses, the summary and its details.
struct Command {
    const char* name;
    std::vector<Form> forms;
    const char* summary;
    const char* details;

    bool takes(std::string_view option) const {
        return std::any_of(forms.begin(), forms.end(), [&](const Form& form) { return form.takes(option); });
    }
};

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"list", {{"", "list", {}}},
         "The bundle's widgets (kind, name, families, configuration intent) and the intents its buttons run.", ""},
        {"placeholder", {{"", "placeholder --kind KIND --family FAMILY", {"--kind", "--family"}}},
         "The widget's placeholder entry, whole, and what the widget shows of it.", ""},
        {"snapshot",
         {{"", "snapshot --kind KIND --family FAMILY [--config FILE] [--preview]",
           {"--kind", "--family", "--config", "--preview"}}},
         "The widget's snapshot entry, whole, and what the widget shows of it; --preview asks for the gallery's preview.",
         ""},
        {"timeline",
         {{"", "timeline --kind KIND --family FAMILY [--config FILE] [--fresh] [--full]",
           {"--kind", "--family", "--config", "--fresh", "--full"}}},
         "The widget's timeline: its reload policy and, per entry, the date and what the widget shows.",
         "The host answers from its stored timeline until the reload date passes or an intent reloads the\n"
         "kind; --fresh asks the provider anyway, --full prints each entry whole (and so asks the provider)."},
        {"recommendations", {{"", "recommendations --kind KIND", {"--kind"}}}, "The widget's preconfigured configurations.",
         ""},
        {"options",
         {{"", "options --kind KIND [--config FILE] --parameter NAME", {"--kind", "--config", "--parameter"}},
          {"--intent", "options --intent NAME --parameter NAME", {"--intent", "--parameter"}}},
         "The values a parameter of the widget's configuration or of an intent offers.", ""},
        {"run-intent",
         {{"", "run-intent --intent NAME [--params FILE] [--param NAME=VALUE]...", {"--intent", "--params", "--param"}}},
         "Runs an intent with those parameter values (FILE: a JSON object) and logs the reloads it requests.", ""},
        {"reloads", {{"", "reloads", {}}}, "The logged reload requests, oldest first (the latest 256).", ""},
        {"watch",
         {{"", "watch --kind KIND --family FAMILY [--config FILE] [--iterations N]",
           {"--kind", "--family", "--config", "--iterations"}}},
         "Prints the timeline, then again whenever the host reloads it.",
         "The host reloads it at its reload date or when an intent reloads the kind, never sooner than\n"
         "60 s after the last reload."},
        {"render",
         {{"",
           "render --kind KIND --family FAMILY --out FILE [--config FILE] [--entry timeline|snapshot|preview|placeholder]\n"
           "[--mode fullColor|accented|vibrant] [--appearance light|dark] [--scale 1|2] [--dump]",
           {"--kind", "--family", "--out", "--config", "--entry", "--mode", "--appearance", "--scale", "--dump"}},
          // Every widget with its default configuration: the widgets' configurations share no
          // parameter, so no one file of values could configure them all.
          {"--all", "render --all --out FOLDER [--entry timeline|snapshot|preview|placeholder] [--scale 1|2]",
           {"--all", "--out", "--entry", "--scale"}}},
         "Draws an entry to PNG and prints its buttons and link (--dump: the laid-out view tree).",
         "--all draws every widget in every family, light, dark and accented, with an index.html."},
        {"notifications", {{"", "notifications", {}}},
         "The device's local notifications: what is pending and what was delivered.", ""},
        {"help", {{"", "help [COMMAND]", {}}}, "This text, or a command's.", ""},
    };
    return all;
}

const Command* findCommand(std::string_view name) {
    for (const auto& command : commands()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// The usage of those forms: every form's first line after the program's name, the first
// behind "usage: " and the others under it; a form's further lines are indented as far.
std::string usageText(const std::vector<const Form*>& forms) {
    std::string text;
    for (const Form* form : forms) {
        std::string_view synopsis = form->synopsis;
        text += text.empty() ? "usage: brinkvault-widgets " : "       brinkvault-widgets ";
        for (std::size_t end = synopsis.find('\n'); end != std::string_view::npos; end = synopsis.find('\n')) {
            text += std::string(synopsis.substr(0, end)) + "\n       ";
            synopsis.remove_prefix(end + 1);
        }
        text += std::string(synopsis) + "\n";
    }
    return text;
}

std::string usageText(const Command& command) {
    std::vector<const Form*> forms;
    for (const auto& form : command.forms) forms.push_back(&form);
    return usageText(forms);
}

// --flag value pairs; flags without a value are switches.
struct CommandLine {
    std::string command;
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> switches;

    static CommandLine parse(const std::vector<std::string>& arguments) {
        CommandLine line;
        if (arguments.empty()) throw HostError(HostExitCode::usage, "no command given");
        line.command = arguments.front();
        const Command* command = findCommand(line.command);
        if (command == nullptr) throw HostError(HostExitCode::usage, "unknown command \"" + line.command + "\"");
        const Form& form = chosenForm(*command, arguments);
        for (std::size_t index = 1; index < arguments.size(); ++index) {
            const std::string& argument = arguments[index];
            if (argument.rfind("--", 0) != 0) {
                throw HostError(HostExitCode::usage, "unexpected argument \"" + argument + "\"");
            }
            // A mistyped option is refused rather than left unread, which would answer as if it were absent.
            if (!command->takes(argument)) throw HostError(HostExitCode::usage, "unknown option " + argument);
            // So is an option of the command's other form: the form that runs would not read it.
            // (The form without a selector takes every option of the command but the other
            // forms' selectors, so the form refusing one always has a selector.)
            if (!form.takes(argument)) {
                throw HostError(HostExitCode::usage, argument + " does not go with " + std::string(form.selector),
                                usageText({&form}));
            }
            if (isSwitch(argument)) {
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

    static bool isSwitch(std::string_view option) {
        static const std::vector<std::string_view> switchNames = {"--preview", "--fresh", "--all",
                                                                  "--dump",    "--pretty", "--full", "--help"};
        return std::find(switchNames.begin(), switchNames.end(), option) != switchNames.end();
    }

    // The form whose selector the line has, the options read as parse() reads them (an option
    // the command does not take as a switch: parse() stops there); else the form without one.
    static const Form& chosenForm(const Command& command, const std::vector<std::string>& arguments) {
        const Form* fallback = nullptr;
        for (const auto& form : command.forms) {
            if (form.selector.empty()) {
                fallback = &form;
                continue;
            }
            for (std::size_t index = 1; index < arguments.size(); ++index) {
                const std::string& argument = arguments[index];
                if (argument == form.selector) return form;
                if (argument.rfind("--", 0) == 0 && command.takes(argument) && !isSwitch(argument)) ++index;
            }
        }
        return *fallback;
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

// A configuration or parameter file named on the command line: a regular file of at most
// maximumConfigurationBytes, read without blocking on a FIFO or a device.
std::string readText(const std::filesystem::path& path) {
    try {
        const Data bytes = FileSystem::readFile(path, WidgetHost::maximumConfigurationBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const FileError& error) {
        if (error.code() == FileErrorCode::fileReadTooLarge) {
            throw HostError(HostExitCode::badConfiguration,
                            path.string() + " is larger than " +
                                std::to_string(WidgetHost::maximumConfigurationBytes / 1024) + " KiB");
        }
        throw HostError(HostExitCode::badConfiguration, "cannot read " + path.string() + ": " + error.description());
    }
}

// What the entry's view makes of it in the requested family, when the widget describes
// its entries, and with `whole` (or when it does not describe them) the entry itself.
JSONValue entryJSON(const WidgetConfiguration& configuration, const AnyEntry& entry, WidgetFamily family,
                    bool whole = true) {
    JSONValue json = JSONValue::object();
    json["date"] = ISO8601::format(entry.date);
    if (whole || !configuration.describeEntry) json["entry"] = entry.json();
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

// Compact unless a person asked for indentation: a script reads one line per answer.
JSONEncoder hostEncoder(bool pretty) {
    JSONEncoder encoder;
    encoder.prettyPrinted = pretty;
    encoder.withoutEscapingSlashes = true;
    return encoder;
}

// Streams the text: a timeline of many sources is never held whole as text as well as a tree.
void print(std::ostream& out, const JSONValue& value, bool pretty) {
    hostEncoder(pretty).serialize(value, out);
    out << "\n";
}

// A system error in the words of the C locale: the host speaks English whatever
// LC_MESSAGES says, as it answers alike under any locale.
std::string systemErrorText(int error) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) return std::generic_category().message(error);
    return strerror_l(error, cLocale);
}

// An answer counts as given once it is flushed: one that could not be written (a full disk,
// a closed descriptor) fails the command, as the system's own tools do, instead of exiting 0
// with nothing to read.
void checkAnswerWritten(std::ostream& out) {
    errno = 0;
    if (out.flush()) return;
    std::string message = "cannot write to standard output";
    // errno names the reason only when this flush is what failed.
    if (errno != 0) message += ": " + systemErrorText(errno);
    throw HostError(HostExitCode::failure, message);
}

JSONValue reloadJSON(const WidgetReload& reload) {
    return JSONValue{{"requestedAt", ISO8601::formatWithMilliseconds(reload.requestedAt)},
                     {"kind", reload.kind ? JSONValue(*reload.kind) : JSONValue(nullptr)}};
}

class Session {
public:
    Session(const WidgetBundle& bundle, const CommandLine& line, std::ostream& out, std::ostream& err,
            const std::function<void(double)>& sleeper)
        : bundle_(bundle), line_(line), out_(out), err_(err), sleeper_(sleeper) {}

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
        if (command == "notifications") return notifications();
        throw HostError(HostExitCode::usage, "unknown command \"" + command + "\"");
    }

private:
    void emit(const JSONValue& value) const { print(out_, value, line_.has("--pretty")); }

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
        } catch (const JSONSyntaxError& error) {
            throw HostError(HostExitCode::badConfiguration, origin + ": " + syntaxProblem(error));
        } catch (const DecodingError& error) {
            throw HostError(HostExitCode::badConfiguration, origin + ": " + error.description());
        } catch (const intents::IntentParameterError& error) {
            throw HostError(HostExitCode::badConfiguration, origin + ": " + error.description());
        }
    }

    // Where and why a file cannot be read as JSON, in the words of a file rather than of the parser.
    static std::string syntaxProblem(const JSONSyntaxError& error) {
        const std::string place = "line " + std::to_string(error.line()) + ", column " + std::to_string(error.column());
        switch (error.problem()) {
        case JSONSyntaxError::Problem::numberOutOfRange: return "a number beyond the range of a double at " + place;
        case JSONSyntaxError::Problem::nestedTooDeep:
            return "nested deeper than " + std::to_string(JSONDecoder::maximumDepth) + " levels at " + place;
        case JSONSyntaxError::Problem::notJSON: break;
        }
        return error.endedEarly() ? "not valid JSON: it ends at " + place + " before the value is complete"
                                  : "not valid JSON at " + place;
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
        emit(JSONValue{{"widgets", widgets}, {"intents", intentNames}});
    }

    void placeholder() {
        const auto& configuration = widget();
        const auto context = TimelineProviderContext::make(family(configuration));
        emit(entryJSON(configuration, configuration.placeholder(context), context.family));
    }

    void snapshot() {
        const auto& configuration = widget();
        const auto context = TimelineProviderContext::make(family(configuration), line_.has("--preview"));
        const auto intent = configurationIntent(configuration);
        emit(entryJSON(configuration, configuration.snapshot(*intent, context), context.family));
    }

    // The provider's timeline as printed: each entry's date and what the widget shows of it,
    // and with `full` the entry itself.
    static JSONValue computeTimeline(const WidgetConfiguration& configuration, WidgetFamily requestedFamily,
                                     const intents::AppIntent& intent, bool full, StoredTimeline& stored) {
        auto timeline = configuration.timeline(intent, TimelineProviderContext::make(requestedFamily));
        JSONValue entries = JSONValue::array();
        stored.entries = JSONValue::array();
        for (const auto& entry : timeline.entries) {
            // Entries are printed as kept unless asked for whole, so a cached answer reads the same.
            JSONValue printed = entryJSON(configuration, entry, requestedFamily, full);
            if (full) {
                stored.entries.push_back(compactTimelineEntry(printed));
                entries.push_back(std::move(printed));
            } else {
                stored.entries.push_back(std::move(printed));
            }
        }
        timeline.entries.clear();
        stored.reloadPolicy = policyJSON(timeline.policy);
        return full ? std::move(entries) : stored.entries;
    }

    static JSONValue timelineJSON(const WidgetConfiguration& configuration, WidgetFamily requestedFamily,
                                  JSONValue entries, const JSONValue& reloadPolicy, bool cached) {
        JSONValue output = JSONValue::object();
        output["kind"] = configuration.kind;
        output["family"] = std::string(toString(requestedFamily));
        output["entries"] = std::move(entries);
        output["reloadPolicy"] = reloadPolicy;
        output["cached"] = cached;
        return output;
    }

    // A stored timeline stands until its reload date passes (for atEnd, its last entry's
    // date) or a reload names its kind.
    static bool isStale(const StoredTimeline& stored, std::optional<Date> lastReload, Date now) {
        if (lastReload && *lastReload >= stored.computedAt) return true;
        const std::string type = stored.reloadPolicy.value("type", "atEnd");
        if (type == "never") return false;
        if (type == "after") {
            const auto date = ISO8601::parse(stored.reloadPolicy.value("date", ""));
            return !date || *date <= now;
        }
        if (stored.entries.empty() || !stored.entries.back().is_object()) return true;
        const auto lastEntryDate = ISO8601::parse(stored.entries.back().value("date", ""));
        return !lastEntryDate || *lastEntryDate <= now;
    }

    // The widget's timeline from the host's state while it stands, else from its provider
    // (and then stored). The state is opened, and so checked, before the provider runs.
    JSONValue timelineOutput(bool forceFresh) const {
        const auto& configuration = widget();
        const WidgetFamily requestedFamily = family(configuration);
        const auto intent = configurationIntent(configuration);
        const WidgetIdentity identity{configuration.kind, std::string(toString(requestedFamily)),
                                      intent->parameterValuesJSON()};
        const bool full = line_.has("--full");
        WidgetHostState state;
        const Date now = Clock::now();
        auto stored = state.timeline(identity, now);
        // The state keeps no entry whole, so --full asks the provider again.
        if (!forceFresh && !full && stored && !isStale(*stored, state.lastReload(configuration.kind), now)) {
            reportSetAside(state);
            return timelineJSON(configuration, requestedFamily, std::move(stored->entries), stored->reloadPolicy, true);
        }
        StoredTimeline computed{now, {}, {}};
        JSONValue entries = computeTimeline(configuration, requestedFamily, *intent, full, computed);
        state.storeTimeline(identity, computed, now);
        reportSetAside(state);
        return timelineJSON(configuration, requestedFamily, std::move(entries), computed.reloadPolicy, false);
    }

    // Called once per state, when the command is done with it.
    void reportSetAside(const WidgetHostState& state) const {
        for (const auto& copy : state.setAside()) {
            err_ << "brinkvault-widgets: set aside a state file that did not decode as " << copy.string() << "\n";
        }
    }

    void timeline() { emit(timelineOutput(line_.has("--fresh"))); }

    void recommendations() {
        const auto& configuration = widget();
        JSONValue list = JSONValue::array();
        for (const auto& recommendation : configuration.recommendations()) {
            list.push_back(JSONValue{{"description", recommendation.description.resolved()},
                                     {"parameters", recommendation.parameters}});
        }
        emit(list);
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
        const auto& parameter = knownParameter(*intent, name);
        JSONValue options = parameter.optionsJSON();
        emit(JSONValue{{"parameter", name},
                              {"title", parameter.title().resolved()},
                              {"type", parameter.valueTypeName()},
                              {"options", options}});
    }

    // A name typed on the command line: the error lists the parameters there are.
    static intents::AnyIntentParameter& knownParameter(intents::AppIntent& intent, const std::string& name) {
        try {
            return intent.requiredParameter(name);
        } catch (const intents::IntentParameterError& error) {
            throw HostError(HostExitCode::unknownIntent, error.description());
        }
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
            auto& parameter = knownParameter(*intent, parameterName);
            // A value that reads as JSON (a number, true, "text") is taken as such; anything else is text.
            JSONValue value;
            try {
                value = JSONDecoder::parse(text);
            } catch (const DecodingError&) {
                value = text;
            }
            try {
                parameter.setValueJSON(value);
            } catch (const intents::IntentParameterError&) {
                parameter.setValueJSON(JSONValue(text));
            }
        }

        // The state is opened, and so checked, before the intent runs.
        WidgetHostState state;
        auto& center = WidgetCenter::shared();
        const std::size_t before = center.reloadLog().size();
        const auto result = intent->perform();
        const auto log = center.reloadLog();
        JSONValue reloadsJSON = JSONValue::array();
        std::vector<WidgetReload> requests;
        for (std::size_t index = before; index < log.size(); ++index) {
            requests.push_back({log[index].kind, log[index].requestedAt});
            reloadsJSON.push_back(log[index].kind ? JSONValue(*log[index].kind) : JSONValue("*"));
        }
        state.appendReloads(requests);
        reportSetAside(state);
        JSONValue output{{"intent", name}, {"parameters", intent->parameterValuesJSON()}, {"reloads", reloadsJSON}};
        if (result.value) output["result"] = *result.value;
        emit(output);
    }

    // The device's local notifications, as the notification centre lists them.
    void notifications() {
        std::string listing;
        try {
            listing = UserNotificationCenter::snapshotJSON(UserNotificationCenter::current()->snapshot(),
                                                           line_.has("--pretty"));
        } catch (const std::exception& error) {
            throw HostError(HostExitCode::failure, std::string("notifications: ") + error.what());
        }
        out_ << listing << "\n";
    }

    void reloads() {
        WidgetHostState state;
        reportSetAside(state);
        JSONValue log = JSONValue::array();
        for (const auto& reload : state.reloads()) log.push_back(reloadJSON(reload));
        emit(log);
    }

    // Recomputes the timeline at its reload date or when a reload names the widget, but
    // never sooner than the minimum interval after the last reload.
    void watch() {
        std::optional<std::uint64_t> remaining = iterations();
        // Checked as timeline checks them, before the loop, which --iterations 0 never enters.
        const auto& configuration = widget();
        family(configuration);
        configurationIntent(configuration);
        std::optional<Date> lastReload;
        while (!remaining || *remaining > 0) {
            const Date now = Clock::now();
            if (lastReload && now.timeIntervalSince(*lastReload) < WidgetHost::minimumReloadInterval) {
                sleeper_(WidgetHost::minimumReloadInterval - now.timeIntervalSince(*lastReload));
                continue;
            }
            const JSONValue output = timelineOutput(false);
            if (!output.value("cached", true) || !lastReload) {
                emit(output);
                checkAnswerWritten(out_); // a watch nobody can read stops
                lastReload = Clock::now();
                if (remaining) --*remaining;
                continue;
            }
            sleeper_(1.0);
        }
    }

    // How many timelines --iterations asks for: a whole number of 0 or more, written in full;
    // none when it is not given (until stopped).
    std::optional<std::uint64_t> iterations() const {
        const auto text = line_.value("--iterations");
        if (!text) return std::nullopt;
        std::uint64_t count = 0;
        const char* end = text->data() + text->size();
        const auto [stop, error] = std::from_chars(text->data(), end, count);
        if (error != std::errc() || stop != end) {
            throw HostError(HostExitCode::usage, "--iterations takes a whole number of 0 or more");
        }
        return count;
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

    // Which entry --entry asks to draw: a fresh timeline entry unless it names another kind.
    std::string entryKind() const {
        std::string kind = line_.value("--entry").value_or("timeline");
        if (kind != "timeline" && kind != "snapshot" && kind != "preview" && kind != "placeholder") {
            throw HostError(HostExitCode::usage, "--entry takes timeline, snapshot, preview or placeholder");
        }
        return kind;
    }

    // The entry to draw.
    AnyEntry entryToRender(const WidgetConfiguration& configuration, WidgetFamily requestedFamily) const {
        const auto intent = configurationIntent(configuration);
        const std::string kind = entryKind();
        if (kind == "placeholder") return configuration.placeholder(TimelineProviderContext::make(requestedFamily));
        if (kind == "snapshot" || kind == "preview") {
            return configuration.snapshot(*intent, TimelineProviderContext::make(requestedFamily, kind == "preview"));
        }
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

    // The error names the whole path: the file's own description names only its last part,
    // which is no help when the folder is what is missing.
    static void writePNG(const std::filesystem::path& path, const Data& png) {
        try {
            FileSystem::writeAtomically(path, png);
        } catch (const Error& error) {
            throw HostError(HostExitCode::failure, "cannot write " + path.string() + ": " + error.description());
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
        emit(result);
    }

    // Every widget in every family it offers, light and dark, and accented, with an index page.
    void renderAll() {
        const std::filesystem::path folder = line_.required("--out");
        const double scale = renderRequest(WidgetFamily::systemSmall).scale;
        entryKind(); // checked before the folder is made
        makeFolder(folder);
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
        emit(JSONValue{{"folder", folder.string()}, {"files", files}, {"index", "index.html"}});
    }

    // --out of render --all: a folder that is there, or one made now. Anything else ends the
    // command under the name the user gave, before anything is drawn.
    static void makeFolder(const std::filesystem::path& folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error); // an existing file is ENOTDIR
        if (error) {
            throw HostError(HostExitCode::failure,
                            "cannot make the folder " + folder.string() + ": " + systemErrorText(error.value()));
        }
    }

    // Kinds are ours, but a file name never takes a path separator from anything.
    static std::string fileNameComponent(const std::string& text) {
        std::string result;
        for (const char character : text) {
            const bool plain = isAsciiLetterOrDigit(character) || character == '.' ||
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
    std::ostream& err_;
    const std::function<void(double)>& sleeper_;
};

const char* const familyHelp =
    "FAMILY: small, medium, large, extraLarge, circular, rectangular, inline (or systemSmall, ...).\n";
const char* const configHelp =
    "--config FILE: the configuration intent's values as a JSON object, a regular file of at most 1 MiB.\n";
const char* const commonHelp =
    "Every command takes --pretty (indented JSON) and --help. Answers are JSON on standard output;\n"
    "errors go to standard error. Exit status: 0 done, 1 failure, 2 usage, 3 unknown kind,\n"
    "4 unsupported family, 5 bad configuration, 6 unknown intent or parameter.\n";

void printUsage(std::ostream& out) {
    out << "usage: brinkvault-widgets COMMAND [OPTIONS]\n"
           "Plays the widget host for the extension's bundle.\n\ncommands:\n";
    for (const auto& command : commands()) {
        std::string name = command.name;
        name.resize(17, ' ');
        out << "  " << name << command.summary << "\n";
    }
    out << "\nbrinkvault-widgets COMMAND --help describes a command.\n" << familyHelp << configHelp << commonHelp;
}

// Prints the command's help; false for a command there is none of. FAMILY and --config
// are explained only to a command that takes them.
bool printCommandHelp(std::ostream& out, std::string_view name) {
    const Command* command = findCommand(name);
    if (command == nullptr) return false;
    out << usageText(*command) << command->summary << "\n";
    if (*command->details != '\0') out << command->details << "\n";
    out << "\n";
    if (command->takes("--family")) out << familyHelp;
    if (command->takes("--config")) out << configHelp;
    out << commonHelp;
    return true;
}

// help [COMMAND], which takes --pretty and --help as every command does: --pretty has no
// JSON to indent, and --help asks for help's own usage.
void printHelp(std::ostream& out, const std::vector<std::string>& arguments) {
    std::vector<std::string> topics;
    bool ownHelp = false;
    for (auto argument = arguments.begin() + 1; argument != arguments.end(); ++argument) {
        if (*argument == "--help") ownHelp = true;
        else if (*argument != "--pretty") topics.push_back(*argument);
    }
    if (topics.size() > 1 || (topics.size() == 1 && findCommand(topics.front()) == nullptr)) {
        throw HostError(HostExitCode::usage, "no help on \"" + topics.back() + "\"");
    }
    if (ownHelp) printCommandHelp(out, "help");
    else if (topics.empty()) printUsage(out);
    else printCommandHelp(out, topics.front());
}

} // namespace

WidgetHost::WidgetHost(WidgetBundle bundle)
    : bundle_(std::move(bundle)), sleeper_([](double seconds) {
          std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      }) {}

int WidgetHost::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")) {
            printHelp(out, arguments);
            checkAnswerWritten(out);
            return int(HostExitCode::success);
        }
        const CommandLine line = CommandLine::parse(arguments);
        if (line.has("--help")) {
            // parse() took only a command there is help on.
            printCommandHelp(out, line.command);
            checkAnswerWritten(out);
            return int(HostExitCode::success);
        }
        // An account no device can be signed into (a name the stand-in cloud keeps for
        // itself): refused before anything reads the cloud.
        if (auto problem = DeviceHome::accountProblem()) throw HostError(HostExitCode::failure, *problem);
        Session(bundle_, line, out, err, sleeper_).run();
        checkAnswerWritten(out);
        return int(HostExitCode::success);
    } catch (const HostError& error) {
        err << "brinkvault-widgets: " << error.description() << "\n";
        if (error.code() == HostExitCode::usage) {
            // The command's own usage when it names one (or the form's the error is about), so a
            // mistyped option can be put right.
            if (!error.usage().empty()) {
                err << error.usage();
            } else if (const Command* command = arguments.empty() ? nullptr : findCommand(arguments.front())) {
                err << usageText(*command);
            } else {
                err << "usage: brinkvault-widgets COMMAND [OPTIONS]; brinkvault-widgets --help lists the commands\n";
            }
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
