/*
 * Keeps the widget host's state under the device home: a reload log with the latest request time
 * per kind in reloads.json, and one cached timeline file per widget identity in a widgets folder.
 * The constructor creates the folder, holds a FileLock on state.lock in lock_, reads the reload
 * log and then carries over an older single state.json. A file that fails to decode is noted and
 * only set aside when a later write would replace it. Read and write failures throw
 * WidgetHostStateError. A widget file's modification date records when it was last asked for, and
 * storing a timeline drops files past the count or age limits.
 */
#include "platform/widgetkit/WidgetHostState.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DeviceHome.h"
#include "platform/FileLock.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"

namespace brinkvault::platform::widgetkit {
namespace {

namespace fs = std::filesystem;

// A widget asked for again within this long keeps its noted time: no metadata write per request.
constexpr double askedForResolution = 3600.0;

// Widget files sit one level below directory(), apart from reloads.json, state.lock and
// state.json.
fs::path widgetsDirectory() { return WidgetHostState::directory() / "widgets"; }

// Dates are written with milliseconds and read back with fractional seconds, so a stored date
// keeps its sub-second part.
std::string dateText(Date date) { return ISO8601::formatWithMilliseconds(date); }

// A non-string gives nullopt instead of throwing, so callers can treat a mistyped date like a
// missing one.
std::optional<Date> parseDate(const JSONValue& value) {
    if (!value.is_string()) return std::nullopt;
    return ISO8601::parseWithFractionalSeconds(value.get<std::string>());
}

// Replaced atomically with mode 0600; the caller picks whether the write is flushed to disk.
void writeJSON(const fs::path& path, const JSONValue& value, FileSystem::Flush flush) {
    const std::string text = value.dump();
    FileSystem::writeAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0600, flush);
}

// Every read or write failure of the state ends here as a WidgetHostStateError.
[[noreturn]] void fail(const std::string& what, const fs::path& path, const Error& error) {
    throw WidgetHostStateError("cannot " + what + " the widget host's state " + path.string() + " (" +
                               error.description() + "); it was left as it is");
}

} // namespace

// Keeps only the date and either the description or the entry. When a description is present the
// entry is dropped, so {"date":d,"description":x,"entry":y} becomes {"date":d,"description":x}.
JSONValue compactTimelineEntry(JSONValue entry) {
    JSONValue compact = JSONValue::object();
    compact["date"] = std::move(entry["date"]);
    if (entry.contains("description")) {
        compact["description"] = std::move(entry["description"]);
    } else {
        compact["entry"] = std::move(entry["entry"]);
    }
    return compact;
}

namespace {

// A file is used only if its stored kind, family and configuration equal the identity asked for. A
// missing field compares as null, so a file written for another widget under the same name is
// rejected.
std::optional<StoredTimeline> decodeTimeline(const WidgetIdentity& widget, const JSONValue& stored) {
    if (!stored.is_object() || stored.value("kind", JSONValue()) != widget.kind ||
        stored.value("family", JSONValue()) != widget.family ||
        stored.value("configuration", JSONValue()) != widget.configuration) {
        return std::nullopt;
    }
    const auto computedAt = parseDate(stored.value("computedAt", JSONValue()));
    const JSONValue& policy = stored.value("reloadPolicy", JSONValue());
    const JSONValue& entries = stored.value("entries", JSONValue());
    // A date that does not parse, a policy that is not an object or entries that are not an array
    // all count as undecodable to the caller.
    if (!computedAt || !policy.is_object() || !entries.is_array()) return std::nullopt;
    return StoredTimeline{*computedAt, policy, entries};
}

// The identity is stored beside the timeline so decodeTimeline can check it on read.
JSONValue encodeTimeline(const WidgetIdentity& widget, const StoredTimeline& timeline) {
    return JSONValue{{"kind", widget.kind},
                     {"family", widget.family},
                     {"configuration", widget.configuration},
                     {"computedAt", dateText(timeline.computedAt)},
                     {"reloadPolicy", timeline.reloadPolicy},
                     {"entries", timeline.entries}};
}

} // namespace

fs::path WidgetHostState::directory() { return DeviceHome::home() / "WidgetHost"; }

// Kind, family and the dumped configuration are joined with newlines, hashed, and the first 32 hex
// digits name the file. For example, kind "clock", family "small" and configuration {} hash the
// text "clock\nsmall\n{}".
fs::path WidgetHostState::widgetFile(const WidgetIdentity& widget) {
    const std::string identity = widget.kind + "\n" + widget.family + "\n" + widget.configuration.dump();
    return widgetsDirectory() / (sha256Hex(identity).substr(0, 32) + ".json");
}

// The folder must exist before the lock file can be made inside it. The reload log is read before
// the carry-over because the carry-over merges with it and skips requests it already holds.
WidgetHostState::WidgetHostState() {
    const fs::path folder = directory();
    const fs::path lockPath = folder / "state.lock";
    try {
        FileSystem::createDirectory(folder, true, 0700);
        lock_.emplace(lockPath);
    } catch (const Error& error) {
        fail("lock", lockPath, error);
    }
    readReloads();
    carryOverOlderState();
}

WidgetHostState::~WidgetHostState() = default;

// A missing file gives nullopt; any other read error throws through fail.
std::optional<std::string> WidgetHostState::readIfPresent(const fs::path& path, std::uint64_t cap) const {
    try {
        const Data bytes = FileSystem::readFile(path, cap);
        return std::string(bytes.begin(), bytes.end());
    } catch (const FileError& error) {
        if (error.isNoSuchFile()) return std::nullopt;
        fail("read", path, error);
    }
}

// The quarantined copy is recorded in setAside_.
void WidgetHostState::setAsideIfPresent(const fs::path& path) {
    try {
        // A look that failed is no "nothing there": what follows would write over the file.
        if (FileSystem::itemType(path, FileSystem::FollowLinks::yes) == FileSystem::ItemType::none) return;
        setAside_.push_back(FileQuarantine::quarantine(path, Clock::now()));
    } catch (const Error& error) {
        fail("set aside", path, error);
    }
}

// Lets the carry-over skip an older cached timeline when a widget file already exists.
bool WidgetHostState::hasWidgetFile(const WidgetIdentity& widget) const {
    const fs::path file = widgetFile(widget);
    try {
        return FileSystem::itemType(file, FileSystem::FollowLinks::yes) != FileSystem::ItemType::none;
    } catch (const FileError& error) {
        fail("read", file, error);
    }
}

// The file needs a "reloads" array and a "latest" object. Each entry needs a parseable requestedAt
// and a kind that is a string or null, and null is logged under "*". A missing key makes at()
// throw, which the catch below handles like a type error.
void WidgetHostState::readReloads() {
    const fs::path path = directory() / "reloads.json";
    const auto text = readIfPresent(path, maximumFileBytes);
    if (!text) return;
    try {
        const JSONValue stored = JSONDecoder::parse(*text);
        const JSONValue& log = stored.at("reloads");
        const JSONValue& latest = stored.at("latest");
        if (!log.is_array() || !latest.is_object()) throw std::out_of_range("reloads");
        for (const JSONValue& reload : log) {
            const auto requestedAt = parseDate(reload.at("requestedAt"));
            const JSONValue& kind = reload.at("kind");
            if (!requestedAt || !(kind.is_null() || kind.is_string())) throw std::out_of_range("reload");
            reloads_.push_back({kind.is_null() ? std::nullopt : std::optional(kind.get<std::string>()), *requestedAt});
        }
        // Values in latest are only checked; the object is kept as read.
        for (const auto& [kind, date] : latest.items()) {
            if (!parseDate(date)) throw std::out_of_range("latest");
        }
        latestByKind_ = latest;
    } catch (const std::exception&) {
        // Parse errors and missing or mistyped fields alike: set aside at the next write.
        reloads_.clear();
        latestByKind_ = JSONValue::object();
        reloadsUndecodable_ = true;
    }
}

void WidgetHostState::writeReloads() {
    const fs::path path = directory() / "reloads.json";
    // The undecodable file is quarantined once, before the new log replaces it.
    if (reloadsUndecodable_) {
        setAsideIfPresent(path);
        reloadsUndecodable_ = false;
    }
    JSONValue log = JSONValue::array();
    for (const auto& reload : reloads_) {
        log.push_back(JSONValue{{"requestedAt", dateText(reload.requestedAt)},
                                {"kind", reload.kind ? JSONValue(*reload.kind) : JSONValue(nullptr)}});
    }
    // The log is what `reloads` shows and what cross-process callers count on: flushed.
    writeJSON(path, JSONValue{{"reloads", std::move(log)}, {"latest", latestByKind_}}, FileSystem::Flush::toDisk);
}

// A reload logged under "*" counts for every kind, so the later of the "*" and kind times wins.
// With "*" at 10:00 and "clock" at 09:00, lastReload("clock") is 10:00.
std::optional<Date> WidgetHostState::lastReload(const std::string& kind) const {
    std::optional<Date> latest;
    for (const std::string& key : {std::string("*"), kind}) {
        if (auto found = latestByKind_.find(key); found != latestByKind_.end()) {
            const auto date = parseDate(*found);
            if (date && (!latest || *date > *latest)) latest = date;
        }
    }
    return latest;
}

// Requests are appended in the order given. The latest time for a key only moves forward: an
// earlier request for a key never lowers its stored time.
void WidgetHostState::appendReloads(const std::vector<WidgetReload>& requests) {
    if (requests.empty()) return;
    for (const auto& request : requests) {
        reloads_.push_back(request);
        const std::string key = request.kind.value_or("*");
        const auto known = latestByKind_.contains(key) ? parseDate(latestByKind_[key]) : std::nullopt;
        if (!known || request.requestedAt > *known) latestByKind_[key] = dateText(request.requestedAt);
    }
    if (reloads_.size() > maximumReloads) {
        // Trims from the front, keeping the newest maximumReloads entries in append order.
        reloads_.erase(reloads_.begin(), reloads_.end() - static_cast<std::ptrdiff_t>(maximumReloads));
    }
    // Kinds come from the code that reloads, but the map stays bounded all the same.
    while (latestByKind_.size() > maximumReloads) {
        // Evicts the key with the earliest time. An unparseable value gives nullopt, which sorts
        // before any date, so it goes first.
        auto oldest = latestByKind_.begin();
        for (auto item = latestByKind_.begin(); item != latestByKind_.end(); ++item) {
            if (parseDate(*item) < parseDate(*oldest)) oldest = item;
        }
        latestByKind_.erase(oldest);
    }
    writeReloads();
}

// A missing file gives nullopt. A file that does not decode is noted in undecodableWidgets_ so
// storeTimeline sets it aside before writing over it.
std::optional<StoredTimeline> WidgetHostState::timeline(const WidgetIdentity& widget, Date now) {
    const fs::path file = widgetFile(widget);
    const auto text = readIfPresent(file, maximumFileBytes);
    if (!text) return std::nullopt;
    std::optional<StoredTimeline> stored;
    try {
        stored = decodeTimeline(widget, JSONDecoder::parse(*text));
    } catch (const DecodingError&) {
    }
    if (!stored) {
        undecodableWidgets_.push_back(file);
        return std::nullopt;
    }
    try {
        // The asked-for time moves at most once an hour. A file touched at 10:00 and asked for at
        // 10:30 is left alone; asked for at 11:05, it is set to 11:05.
        if (now.timeIntervalSince(FileSystem::attributesOfItem(file).modificationDate) > askedForResolution) {
            FileSystem::setModificationDate(file, now);
        }
    } catch (const FileError&) {
        // Only makes the widget look forgotten sooner.
    }
    return stored;
}

void WidgetHostState::storeTimeline(const WidgetIdentity& widget, const StoredTimeline& timeline, Date now) {
    const fs::path file = widgetFile(widget);
    try {
        // The folder is created here too, because dropForgottenWidgets may have found nothing or
        // the folder may have been removed.
        FileSystem::createDirectory(widgetsDirectory(), true, 0700);
        if (std::find(undecodableWidgets_.begin(), undecodableWidgets_.end(), file) != undecodableWidgets_.end()) {
            setAsideIfPresent(file);
        }
        // A cached timeline lost to a crash costs one computation: no flush to disk.
        writeJSON(file, encodeTimeline(widget, timeline), FileSystem::Flush::none);
        // Marks the widget as just asked for, so the pruning below keeps it unless the limits are
        // already full of newer ones.
        FileSystem::setModificationDate(file, now);
    } catch (const FileError& error) {
        fail("write", file, error);
    }
    dropForgottenWidgets(now);
}

// Gathers the regular .json files, skipping names that start with a dot, and sorts them by
// asked-for time with the newest first.
void WidgetHostState::dropForgottenWidgets(Date now) {
    struct Known {
        Date askedFor;
        fs::path file;
    };
    std::vector<Known> known;
    try {
        for (const std::string& name : FileSystem::contentsOfDirectory(widgetsDirectory())) {
            if (name.front() == '.' || !name.ends_with(".json")) continue;
            const fs::path file = widgetsDirectory() / name;
            const auto attributes = FileSystem::attributesOfItem(file);
            if (attributes.isRegularFile) known.push_back({attributes.modificationDate, file});
        }
    } catch (const FileError&) {
        return; // dropping is housekeeping; the next write tries again
    }
    std::sort(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.askedFor > b.askedFor; });
    for (std::size_t index = 0; index < known.size(); ++index) {
        // A file is kept only if it is among the first maximumWidgets and was asked for within
        // widgetRetention seconds. Any file at or past that index goes even if recent, and an old
        // one goes even within the count.
        if (index < maximumWidgets && now.timeIntervalSince(known[index].askedFor) <= widgetRetention) continue;
        // Removal errors are ignored; a file that stays is tried again after the next store.
        std::error_code ignored;
        fs::remove(known[index].file, ignored);
        try {
            FileQuarantine::removeCopiesOf(known[index].file);
        } catch (const FileError&) {
        }
    }
}

// Carries over an older state.json. A file that does not parse to an object is set aside and left
// there; otherwise its reloads and timelines are moved into the current files and it is removed.
void WidgetHostState::carryOverOlderState() {
    const fs::path older = directory() / "state.json";
    const auto text = readIfPresent(older, maximumOlderStateBytes);
    if (!text) return;
    JSONValue stored;
    try {
        stored = JSONDecoder::parse(*text);
    } catch (const DecodingError&) {
    }
    if (!stored.is_object()) {
        setAsideIfPresent(older);
        return;
    }
    // Every reload time comes over: the log keeps the newest, the latest per kind counts all.
    std::vector<WidgetReload> olderReloads;
    // Malformed reload entries are skipped one by one, unlike readReloads, which rejects the whole
    // file.
    if (const auto found = stored.find("reloads"); found != stored.end() && found->is_array()) {
        for (const JSONValue& reload : *found) {
            if (!reload.is_object()) continue;
            const auto requestedAt = parseDate(reload.value("requestedAt", JSONValue()));
            const JSONValue kind = reload.value("kind", JSONValue());
            if (!requestedAt || !(kind.is_null() || kind.is_string())) continue;
            olderReloads.push_back({kind.is_null() ? std::nullopt : std::optional(kind.get<std::string>()), *requestedAt});
        }
    }
    // A carry-over cut short by a crash runs again: requests already logged are not repeated.
    std::erase_if(olderReloads, [this](const WidgetReload& reload) {
        return std::any_of(reloads_.begin(), reloads_.end(), [&](const WidgetReload& logged) {
            return logged.kind == reload.kind && logged.requestedAt == reload.requestedAt;
        });
    });
    // Older requests go in front of the current log, and the stable sort by time keeps that order
    // for equal times.
    std::vector<WidgetReload> newer = std::move(reloads_);
    reloads_.clear();
    newer.insert(newer.begin(), olderReloads.begin(), olderReloads.end());
    std::stable_sort(newer.begin(), newer.end(),
                     [](const WidgetReload& a, const WidgetReload& b) { return a.requestedAt < b.requestedAt; });

    // Cached timelines were keyed "kind|family|configuration"; a newer widget file wins.
    if (const auto found = stored.find("timelines"); found != stored.end() && found->is_object()) {
        // Only the first two bars split the key, so the configuration may contain bars.
        // "clock|small|{"a":1}" gives kind "clock", family "small" and configuration {"a":1}.
        for (auto& [key, cached] : found->items()) {
            const auto firstBar = key.find('|');
            const auto secondBar = firstBar == std::string::npos ? firstBar : key.find('|', firstBar + 1);
            if (secondBar == std::string::npos || !cached.is_object()) continue;
            WidgetIdentity widget{key.substr(0, firstBar), key.substr(firstBar + 1, secondBar - firstBar - 1), {}};
            try {
                widget.configuration = JSONDecoder::parse(key.substr(secondBar + 1));
            } catch (const DecodingError&) {
                continue;
            }
            const auto computedAt = parseDate(cached.value("computedAt", JSONValue()));
            // cached refers into stored, so parts of output can be moved out instead of copied.
            JSONValue& output = cached["output"];
            if (!computedAt || !output.is_object() || !output["entries"].is_array() ||
                !output["reloadPolicy"].is_object() || hasWidgetFile(widget)) {
                continue;
            }
            // Entries are compacted the same way as newly cached ones; entries that are not
            // objects are dropped.
            StoredTimeline timeline{*computedAt, std::move(output["reloadPolicy"]), JSONValue::array()};
            for (auto& entry : output["entries"]) {
                if (entry.is_object()) timeline.entries.push_back(compactTimelineEntry(std::move(entry)));
            }
            // storeTimeline also prunes, so carried-over timelines obey the same count and age
            // limits.
            storeTimeline(widget, timeline, Clock::now());
        }
    }
    reloads_.clear();
    // Rebuilds the log from the merged list, trimmed and with latest times updated, and writes it.
    appendReloads(newer);
    // With nothing to append, appendReloads writes nothing, so the log is written here, setting
    // aside an undecodable one, before state.json goes.
    if (newer.empty()) writeReloads();
    try {
        // Removal comes last, so a crash before it leaves state.json to be carried over again, and
        // the filter above keeps requests from being logged twice.
        FileSystem::removeItem(older);
    } catch (const FileError& error) {
        fail("remove", older, error);
    }
}

} // namespace brinkvault::platform::widgetkit
