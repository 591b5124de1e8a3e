/*
 * Turns a JSON widget snapshot file, which another app writes, into a QuotaSnapshot. Decoding
 * first builds plain Raw* records, raising errors with the kinds and texts of the platform's JSON
 * decoder. Normalisation then rebuilds each provider: its identifier, a strategy inferred from how
 * many windows it has, and per-window labels, semantics and importance. PathProvider resolves the
 * default file location once from the main bundle and keeps it for the life of the process.
 * DialkiteSnapshotImporter reads the file through an injected reader, retries once after a pause
 * on a transient read error, and then decodes and normalises the bytes.
 */
#include "maintenance/DialkiteSnapshotImporter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Bundle.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaProductCatalog.h"

namespace brinkvault {

namespace dialkite_snapshot_importer {
namespace {

using platform::JSONCodingPath;
using platform::JSONValue;

// ---- The file's records (decoding only) -------------------------------------------------

struct RawWindow {
    std::optional<std::string> label;
    std::optional<std::string> modelSlug;
    // Required in the file: decodeWindow always overwrites this 0, or throws if the key is missing
    // or null.
    double usedPercent = 0;
    std::optional<platform::Date> resetsAt;
    // Read with integerValue, so 60.0 is accepted as 60 while 60.5 fails the whole decode.
    std::optional<std::int64_t> windowMinutes;
    std::optional<std::string> resetDescription;
};

struct RawDailyUsage {
    std::string dayKey;
    std::int64_t totalTokens = 0;
    // Stays 0 when none of the three cost keys decodeDay looks for is present.
    double cost = 0;
};

struct RawProvider {
    std::string provider;
    std::optional<std::string> model;
    std::optional<std::string> modelDisplayName;
    std::optional<platform::Date> updatedAt;
    std::optional<double> creditsRemaining;
    // Indexed like slotNames; an empty slot means the key was absent or null in the file.
    std::array<std::optional<RawWindow>, 3> slots; // primary, secondary, tertiary
    std::optional<QuotaTokenUsageSummary> tokenUsage;
    std::optional<std::vector<RawDailyUsage>> dailyUsage;
};

struct RawSnapshot {
    std::vector<RawProvider> entries;
    platform::Date generatedAt;
};

// Used both as the JSON keys for the three windows and as the ids of the resulting QuotaWindow
// values.
constexpr std::array<std::string_view, 3> slotNames = {"primary", "secondary", "tertiary"};

// One object's keys, read with the error texts and kinds of the platform's decoder.
class RawObject {
public:
    // Keeps references to both the JSON value and the path, so a RawObject must not outlive them;
    // every use here is a local inside one decode call.
    RawObject(const JSONValue& json, const JSONCodingPath& path) : json_(json), path_(path) {
        if (!json.is_object()) platform::json_detail::throwTypeMismatch(path, "Dictionary", json);
    }

    // Present and not null, else absent.
    const JSONValue* value(std::string_view key) const {
        const auto found = json_.find(std::string(key));
        // A null value counts as absent, so an optional key written as null decodes to nullopt
        // rather than failing.
        if (found == json_.end() || found->is_null()) return nullptr;
        return &*found;
    }

    // A missing key is reported as keyNotFound at the object's own path, while a null value is
    // reported as valueNotFound at the key's child path.
    const JSONValue& required(std::string_view key) const {
        const auto found = json_.find(std::string(key));
        if (found == json_.end()) {
            throw platform::DecodingError(platform::DecodingError::Kind::keyNotFound, path_.text(),
                                          "No value associated with key \"" + std::string(key) + "\".");
        }
        if (found->is_null()) {
            throw platform::DecodingError(platform::DecodingError::Kind::valueNotFound, childPath(key).text(),
                                          "Expected a value but found null instead.");
        }
        return *found;
    }

    // The child path points at path_, so it is only valid while the parent path is alive.
    JSONCodingPath childPath(std::string_view key) const { return JSONCodingPath{&path_, key}; }

private:
    const JSONValue& json_;
    const JSONCodingPath& path_;
};

std::string textValue(const JSONValue& json, const JSONCodingPath& path) {
    // There is no coercion: a number or bool where text is expected raises a type mismatch.
    if (!json.is_string()) platform::json_detail::throwTypeMismatch(path, "String", json);
    return json.get<std::string>();
}

double numberValue(const JSONValue& json, const JSONCodingPath& path) {
    return platform::json_detail::decodeDouble(json, path);
}

// Any integral JSON number that fits: 5 and 5.0 read, 5.5 and 2^63 do not. Our shared
// decoder refuses every float for an integer, so this one reads them apart.
std::int64_t integerValue(const JSONValue& json, const JSONCodingPath& path) {
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    // Integers stored as JSON integers go through the shared decoder over the full int64 range;
    // only float-typed numbers take the checks below.
    if (!json.is_number_float()) return platform::json_detail::decodeInt64(json, path, minimum, maximum);
    const double number = json.get<double>();
    // The accepted range is [-2^63, 2^63). So -9223372036854775808.0 converts exactly, while
    // 9223372036854775808.0, NaN or 3.5 raise data-corrupted.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0) {
        platform::json_detail::throwDataCorrupted(
            path, "Parsed JSON number <" + platform::shortestRoundTripText(number) + "> does not fit in Int.");
    }
    return static_cast<std::int64_t>(number);
}

// ISO 8601 with a zone designator; a fraction of a second is accepted.
platform::Date dateValue(const JSONValue& json, const JSONCodingPath& path) {
    // The text is read first, so a non-string date fails as a type mismatch rather than as a bad
    // format.
    const std::string text = textValue(json, path);
    // The plain form is tried before the fractional-seconds form, so "2024-01-01T00:00:00Z" and
    // "…00.250Z" both read.
    if (auto date = platform::ISO8601::parse(text)) return *date;
    if (auto date = platform::ISO8601::parseWithFractionalSeconds(text)) return *date;
    platform::json_detail::throwDataCorrupted(path, "Expected date string to be ISO8601-formatted.");
}

template <typename T, typename Read>
std::optional<T> optionalValue(const RawObject& object, std::string_view key, Read read) {
    // Only absence is forgiven: a present value of the wrong type still throws through read.
    const JSONValue* value = object.value(key);
    if (value == nullptr) return std::nullopt;
    return read(*value, object.childPath(key));
}

RawWindow decodeWindow(const JSONValue& json, const JSONCodingPath& path) {
    const RawObject object(json, path);
    RawWindow window;
    window.label = optionalValue<std::string>(object, "label", textValue);
    window.modelSlug = optionalValue<std::string>(object, "modelSlug", textValue);
    // Fields are read in this order, so with several bad keys the error names the first one here,
    // e.g. a bad label before a missing usedPercent.
    window.usedPercent = numberValue(object.required("usedPercent"), object.childPath("usedPercent"));
    window.resetsAt = optionalValue<platform::Date>(object, "resetsAt", dateValue);
    window.windowMinutes = optionalValue<std::int64_t>(object, "windowMinutes", integerValue);
    window.resetDescription = optionalValue<std::string>(object, "resetDescription", textValue);
    return window;
}

QuotaTokenUsageSummary decodeTokenUsage(const JSONValue& json, const JSONCodingPath& path) {
    const RawObject object(json, path);
    QuotaTokenUsageSummary usage;
    usage.sessionCostUSD = optionalValue<double>(object, "sessionCostUSD", numberValue);
    usage.sessionTokens = optionalValue<std::int64_t>(object, "sessionTokens", integerValue);
    usage.last30DaysCostUSD = optionalValue<double>(object, "last30DaysCostUSD", numberValue);
    usage.last30DaysTokens = optionalValue<std::int64_t>(object, "last30DaysTokens", integerValue);
    return usage;
}

RawDailyUsage decodeDay(const JSONValue& json, const JSONCodingPath& path) {
    const RawObject object(json, path);
    RawDailyUsage day;
    day.dayKey = textValue(object.required("dayKey"), object.childPath("dayKey"));
    day.totalTokens = integerValue(object.required("totalTokens"), object.childPath("totalTokens"));
    // The first present cost key wins; the ones after it are never read, so a bad value
    // there cannot fail the import.
    for (const std::string_view key : {"costUSD", "costUsd", "cost_usd"}) {
        if (const JSONValue* value = object.value(key)) {
            day.cost = numberValue(*value, object.childPath(key));
            break;
        }
    }
    return day;
}

template <typename T, typename Read>
std::vector<T> arrayValue(const JSONValue& json, const JSONCodingPath& path, Read read) {
    // Each element's path carries its index, so an error names the failing position; the first bad
    // element aborts the whole decode.
    if (!json.is_array()) platform::json_detail::throwTypeMismatch(path, "Array", json);
    std::vector<T> elements;
    elements.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) {
        const JSONCodingPath elementPath{&path, {}, static_cast<std::int64_t>(index)};
        elements.push_back(read(json[index], elementPath));
    }
    return elements;
}

RawProvider decodeProvider(const JSONValue& json, const JSONCodingPath& path) {
    const RawObject object(json, path);
    RawProvider provider;
    provider.provider = textValue(object.required("provider"), object.childPath("provider"));
    provider.model = optionalValue<std::string>(object, "model", textValue);
    provider.modelDisplayName = optionalValue<std::string>(object, "modelDisplayName", textValue);
    provider.updatedAt = optionalValue<platform::Date>(object, "updatedAt", dateValue);
    provider.creditsRemaining = optionalValue<double>(object, "creditsRemaining", numberValue);
    for (std::size_t slot = 0; slot < slotNames.size(); ++slot) {
        provider.slots[slot] = optionalValue<RawWindow>(object, slotNames[slot], decodeWindow);
    }
    provider.tokenUsage = optionalValue<QuotaTokenUsageSummary>(object, "tokenUsage", decodeTokenUsage);
    provider.dailyUsage = optionalValue<std::vector<RawDailyUsage>>(
        object, "dailyUsage", [](const JSONValue& value, const JSONCodingPath& valuePath) {
            return arrayValue<RawDailyUsage>(value, valuePath, decodeDay);
        });
    return provider;
}

RawSnapshot decodeSnapshot(std::string_view bytes) {
    // Malformed JSON throws from parse before any key is examined.
    const JSONValue json = platform::JSONDecoder::parse(bytes);
    const JSONCodingPath root;
    const RawObject object(json, root);
    RawSnapshot snapshot;
    // Entries are decoded before generatedAt, so a bad entry is reported even when generatedAt is
    // also missing.
    snapshot.entries = arrayValue<RawProvider>(object.required("entries"), object.childPath("entries"), decodeProvider);
    snapshot.generatedAt = dateValue(object.required("generatedAt"), object.childPath("generatedAt"));
    return snapshot;
}

// ---- Normalisation ------------------------------------------------------------------------

std::string replacedAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

std::string normalizedProviderID(const std::string& raw) {
    // The catalog's canonical id is trimmed and lowercased, then underscores and spaces become
    // hyphens. For example, " Claude_Code " becomes "claude-code" (if the catalog leaves it
    // unchanged), which the next line maps to "claude".
    std::string identifier = platform::lowercased(platform::trimmed(QuotaMetadataCatalog::canonicalProviderID(raw)));
    identifier = replacedAll(replacedAll(std::move(identifier), '_', '-'), ' ', '-');
    return identifier == "claude-code" ? "claude" : identifier;
}

QuotaProviderStrategy inferQuotaStrategy(const std::string& providerID, const RawProvider& provider) {
    const auto windowCount = std::count_if(provider.slots.begin(), provider.slots.end(),
                                           [](const std::optional<RawWindow>& slot) { return slot.has_value(); });
    // openrouter is always credits-only, whatever windows it has. With no windows, the listed
    // providers, or any provider carrying a creditsRemaining value (even 0), are credits-only, and
    // all others are unknown.
    if (providerID == "openrouter" || windowCount == 0) {
        if (providerID == "openrouter" || providerID == "codex" || providerID == "claude" || providerID == "cursor" ||
            providerID == "antigravity" || providerID == "gemini" || provider.creditsRemaining) {
            return QuotaProviderStrategy::creditsOnly;
        }
        return QuotaProviderStrategy::unknown;
    }
    // One window gives singleWindow for every provider. With two or three, cursor becomes
    // multiCategory and antigravity or gemini multiModel; for example, gemini with two windows is
    // multiModel but with one is singleWindow.
    if (windowCount == 1) return QuotaProviderStrategy::singleWindow;
    if (providerID == "cursor") return QuotaProviderStrategy::multiCategory;
    if (providerID == "antigravity" || providerID == "gemini") return QuotaProviderStrategy::multiModel;
    return QuotaProviderStrategy::multiWindow;
}

// slot must be below 3; every caller passes a slot from the three-slot loop.
std::string modelWindowName(const std::string& providerID, std::size_t slot) {
    static constexpr std::array<std::string_view, 3> antigravity = {"Claude", "Gemini Pro", "Gemini Flash"};
    static constexpr std::array<std::string_view, 3> gemini = {"Pro", "Flash", "Flash Lite"};
    static constexpr std::array<std::string_view, 3> other = {"Model A", "Model B", "Model C"};
    if (providerID == "antigravity") return std::string(antigravity[slot]);
    if (providerID == "gemini") return std::string(gemini[slot]);
    return std::string(other[slot]);
}

std::string defaultWindowLabel(const std::string& providerID, QuotaProviderStrategy strategy, std::size_t slot) {
    using Labels = std::array<std::string_view, 3>;
    static constexpr std::array<std::pair<std::string_view, Labels>, 4> providerLabels = {{
        {"copilot", {"Premium", "Chat", "Extra"}},
        {"kiro", {"Monthly Credits", "Bonus Credits", "Extra"}},
        {"kilo", {"Credits", "Pass", "Extra"}},
        {"warp", {"Credits", "Bonus Credits", "Extra"}},
    }};
    // Provider-specific labels win over the strategy, e.g. copilot slot 1 is "Chat" whatever its
    // strategy.
    for (const auto& [identifier, labels] : providerLabels) {
        if (providerID == identifier) return std::string(labels[slot]);
    }
    switch (strategy) {
    case QuotaProviderStrategy::multiWindow: return std::string(Labels{"Session", "Weekly", "Monthly"}[slot]);
    case QuotaProviderStrategy::multiCategory: return std::string(Labels{"Total", "Auto", "API"}[slot]);
    case QuotaProviderStrategy::multiModel: return modelWindowName(providerID, slot);
    // Covers singleWindow, creditsOnly and unknown.
    default:
        // Chinese on purpose, whatever the user's language: these are the labels Dialkite
        // itself shows for such windows.
        return std::string(Labels{"主额度", "次额度", "附加额度"}[slot]);
    }
}

QuotaWindowSemantic windowSemantic(const std::string& providerID, QuotaProviderStrategy strategy, std::size_t slot,
                                   const RawWindow& window) {
    // Provider rules come before the strategy, so copilot's windows are usage categories even
    // under multiWindow.
    if (providerID == "copilot") return QuotaWindowSemantic::usageCategory;
    if (providerID == "kilo" || providerID == "kiro" || providerID == "warp")
        return QuotaWindowSemantic::creditsBalance;
    switch (strategy) {
    case QuotaProviderStrategy::multiWindow:
        // multiWindow treats slot 0 as the rolling session and later slots as fixed cycles.
        return slot == 0 ? QuotaWindowSemantic::rollingSession : QuotaWindowSemantic::fixedCycle;
    case QuotaProviderStrategy::multiCategory: return QuotaWindowSemantic::usageCategory;
    case QuotaProviderStrategy::multiModel: return QuotaWindowSemantic::perModel;
    case QuotaProviderStrategy::singleWindow:
        // A window of at most 360 minutes is a rolling session. For example, 300 gives
        // rollingSession, while 10080 or an absent value gives fixedCycle.
        return window.windowMinutes && *window.windowMinutes <= 360 ? QuotaWindowSemantic::rollingSession
                                                                    : QuotaWindowSemantic::fixedCycle;
    case QuotaProviderStrategy::creditsOnly: return QuotaWindowSemantic::creditsBalance;
    case QuotaProviderStrategy::unknown: return QuotaWindowSemantic::generic;
    }
    // Reached only for a strategy value outside the cases above.
    return QuotaWindowSemantic::generic;
}

std::int64_t windowImportance(const std::string& text, std::int64_t fallback) {
    const std::string lowered = platform::lowercased(text);
    // Substring checks on the lowercased text, first match wins. For example, "Claude Opus" gives
    // 10 because opus is tested before claude, and "Gemini Flash Lite" gives 40 because flash is
    // tested before lite. "api", "total" and "auto" must match the whole text.
    const auto contains = [&lowered](std::string_view needle) { return lowered.find(needle) != std::string::npos; };
    if (contains("opus") || contains("5.4") || lowered == "api") return 10;
    if (contains("claude")) return 15;
    if (contains("sonnet") || contains("3.1 pro") || contains("pro") || contains("1w")) return 20;
    if (lowered == "total" || contains("4o")) return 30;
    if (contains("flash")) return 40;
    if (contains("lite")) return 50;
    if (lowered == "auto") return 60;
    return fallback;
}

std::optional<std::string> nonBlankTrimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmedText = platform::trimmed(*text);
    // Whitespace-only text counts as missing, so a blank label falls back to the default label.
    if (trimmedText.empty()) return std::nullopt;
    return trimmedText;
}

std::vector<QuotaWindow> makeWindows(const RawProvider& provider, const std::string& providerID,
                                     QuotaProviderStrategy strategy) {
    std::vector<QuotaWindow> windows;
    for (std::size_t slot = 0; slot < slotNames.size(); ++slot) {
        if (!provider.slots[slot]) continue;
        const RawWindow& raw = *provider.slots[slot];
        QuotaWindow window;
        window.id = std::string(slotNames[slot]);
        window.semantic = windowSemantic(providerID, strategy, slot, raw);
        window.label = nonBlankTrimmed(raw.label).value_or(defaultWindowLabel(providerID, strategy, slot));
        // multiModel windows get a default slug from their slot; a non-blank slug in the file then
        // replaces it.
        if (strategy == QuotaProviderStrategy::multiModel) window.modelSlug = modelWindowName(providerID, slot);
        if (auto slug = nonBlankTrimmed(raw.modelSlug)) window.modelSlug = std::move(slug);
        // Importance is keyed on the slug when there is one, else on the label, with slot*10 (0,
        // 10 or 20) as fallback. For example, an antigravity multiModel slot 0 with no slug gets
        // "Claude" and so 15.
        window.importance =
            windowImportance(window.modelSlug.value_or(window.label), static_cast<std::int64_t>(slot) * 10);
        window.usedPercent = raw.usedPercent;
        window.resetsAt = raw.resetsAt;
        window.windowMinutes = raw.windowMinutes;
        // The reset description is passed through untrimmed.
        window.sourceDescription = raw.resetDescription;
        windows.push_back(std::move(window));
    }
    sortWindowsByImportance(windows);
    return windows;
}

ProviderQuota normalizeProvider(const RawProvider& raw) {
    const std::string identifier = normalizedProviderID(raw.provider);
    const QuotaProviderStrategy strategy = inferQuotaStrategy(identifier, raw);
    std::optional<std::vector<QuotaDailyTokenEntry>> daily;
    // An empty dailyUsage array is treated like a missing one and leaves daily as nullopt.
    if (raw.dailyUsage && !raw.dailyUsage->empty()) {
        daily.emplace();
        // Aggregate order puts the day key, then cost, then tokens into each QuotaDailyTokenEntry.
        for (const RawDailyUsage& day : *raw.dailyUsage) daily->push_back({day.dayKey, day.cost, day.totalTokens});
    }
    // The constructor's own stable importance sort keeps the order makeWindows chose.
    return ProviderQuota(identifier, QuotaProductCatalog::displayName(identifier, std::nullopt), raw.model,
                         raw.modelDisplayName, raw.updatedAt, raw.creditsRemaining,
                         makeWindows(raw, identifier, strategy), strategy, raw.tokenUsage, std::move(daily));
}

QuotaSnapshot normalizeSnapshot(const RawSnapshot& raw) {
    std::vector<ProviderQuota> providers;
    providers.reserve(raw.entries.size());
    // Providers are normalised in file order; any exception from one aborts the whole snapshot.
    for (const RawProvider& entry : raw.entries) providers.push_back(normalizeProvider(entry));
    // The snapshot's constructor orders the providers by display name, stably.
    return QuotaSnapshot(1, raw.generatedAt, std::nullopt, std::move(providers));
}

bool isInterruptedCall(int code) { return code == EINTR; }

std::filesystem::path snapshotPathOfGroup(std::string_view groupID) {
    // The result is <device home>/GroupContainers/<group>/widget-snapshot.json.
    return platform::DeviceHome::home() / "GroupContainers" / groupID / "widget-snapshot.json";
}

std::filesystem::path resolveDefaultSnapshotPath(const platform::Bundle& bundle) {
    std::string groupID(PathProvider::dialkiteDefaultAppGroupID);
    // A configured group id that is not a string, or not a single safe path component, is ignored
    // silently and the default group is kept.
    if (const auto configured = bundle.object("DialkiteAppGroupID")) {
        // Only a name that stays one folder inside the containers is used.
        if (const std::string* text = configured->asString();
            text != nullptr && platform::DeviceHome::isSafePathComponent(*text)) {
            groupID = *text;
        }
    }
    return snapshotPathOfGroup(groupID);
}

} // namespace
} // namespace dialkite_snapshot_importer

const std::filesystem::path& PathProvider::defaultDialkiteWidgetSnapshot() {
    // Set once, never replaced nor destroyed: callers keep the reference, and readers on
    // other threads may run while the process exits.
    static std::atomic<const std::filesystem::path*> kept{nullptr};
    // Fast path: the acquire load pairs with the release store below, so a non-null pointer is
    // seen with a fully built path.
    if (const std::filesystem::path* path = kept.load(std::memory_order_acquire)) return *path;
    // Allocated and never freed, so the lock still works during static destruction.
    static std::mutex& resolving = *new std::mutex;
    std::lock_guard lock(resolving);
    // Rechecked under the lock so that two racing first calls build and publish only one path;
    // relaxed is enough because the mutex orders this read after the earlier store.
    if (const std::filesystem::path* path = kept.load(std::memory_order_relaxed)) return *path;
    const std::optional<platform::Bundle> bundle = platform::Bundle::mainIfReadable();
    if (!bundle) {
        // A property list whose read failed names no group: this call answers the default
        // group's file, kept on this thread only (rewritten only when the home moved),
        // and the next call reads the list again.
        thread_local std::filesystem::path unresolved;
        // Assigning only when the path differs leaves the contents behind earlier references from
        // this thread unchanged unless the home has moved.
        if (std::filesystem::path fallback = dialkite_snapshot_importer::snapshotPathOfGroup(
                PathProvider::dialkiteDefaultAppGroupID);
            fallback != unresolved) {
            unresolved = std::move(fallback);
        }
        return unresolved;
    }
    // Intentionally leaked, so every returned reference stays valid until the process ends.
    const auto* resolved =
        new std::filesystem::path(dialkite_snapshot_importer::resolveDefaultSnapshotPath(*bundle));
    kept.store(resolved, std::memory_order_release);
    return *resolved;
}

const std::filesystem::path& DialkiteSnapshotImporter::defaultSourceURL() {
    return PathProvider::defaultDialkiteWidgetSnapshot();
}

// The default reader caps reads at maximumFileBytes; the sleeper accepts fractional seconds
// through a double duration.
DialkiteSnapshotImporter::DialkiteSnapshotImporter()
    : DialkiteSnapshotImporter(
          [](const std::filesystem::path& path) { return platform::FileSystem::readFile(path, maximumFileBytes); },
          [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }) {}

// The reader and sleeper are the only file access and waiting loadAndNormalize does, so supplying
// them replaces both.
DialkiteSnapshotImporter::DialkiteSnapshotImporter(FileReader reader, Sleeper sleeper)
    : reader_(std::move(reader)), sleeper_(std::move(sleeper)) {}

// Transient means a FileError with the corrupt-file code or EINTR, or a std::system_error carrying
// EINTR in the generic or system category. Anything else, including EINTR in another category, is
// not transient.
bool DialkiteSnapshotImporter::isTransientReadError(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const platform::FileError*>(&error)) {
        return fileError->code() == platform::FileErrorCode::fileReadCorruptFile ||
               dialkite_snapshot_importer::isInterruptedCall(fileError->posixError());
    }
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = systemError->code().category();
        return (category == std::generic_category() || category == std::system_category()) &&
               dialkite_snapshot_importer::isInterruptedCall(systemError->code().value());
    }
    return false;
}

QuotaSnapshot DialkiteSnapshotImporter::loadAndNormalize(const std::filesystem::path& sourceURL) const {
    platform::Data bytes;
    try {
        // Only this read is retried; decode and normalise errors arise after the try block and are
        // never retried.
        bytes = reader_(sourceURL);
    } catch (const std::exception& error) {
        // Non-transient errors are rethrown unchanged, and exceptions not derived from
        // std::exception are not caught here at all.
        if (!isTransientReadError(error)) throw;
        sleeper_(transientRetryDelaySeconds);
        bytes = reader_(sourceURL); // never a third read: this error goes to the caller as it is
    }
    // The bytes are viewed as characters without copying, so the view is only valid while bytes
    // lives, which covers this call.
    return decodeAndNormalize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Works on bytes alone with no file access; decode errors and constructor errors propagate to the
// caller.
QuotaSnapshot DialkiteSnapshotImporter::decodeAndNormalize(std::string_view bytes) {
    return dialkite_snapshot_importer::normalizeSnapshot(dialkite_snapshot_importer::decodeSnapshot(bytes));
}

} // namespace brinkvault
