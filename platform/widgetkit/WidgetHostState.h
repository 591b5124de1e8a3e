#pragma once
// What the widget host keeps between invocations, in $BRINKVAULT_HOME/WidgetHost:
//   state.lock             every invocation that reads or changes the state holds it (flock)
//                          for the object's lifetime, so one command's read-modify-write is
//                          one step for every other host process;
//   reloads.json           the last `maximumReloads` reload requests and the latest per kind;
//   widgets/<digest>.json  one small file per widget (kind, family, configuration): when its
//                          timeline was computed, its reload policy, and per entry its date and
//                          what the widget shows of it. A request reads and writes only its own.
// A file that exists but cannot be read (no permission, not a regular file, over its cap)
// fails the opening or the read with WidgetHostStateError and is never overwritten; one
// that reads but does not decode is set aside (FileQuarantine) before it is replaced.
// An older single "state.json" is read once, carried over without losing a reload, and removed.
// One object per command, used on one thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/JSON.h"

namespace brinkvault::platform::widgetkit {

class WidgetHostStateError : public Error {
public:
    using Error::Error;
};

struct WidgetReload {
    std::optional<std::string> kind; // none: every kind
    Date requestedAt;
};

// A widget as the host tells widgets apart: its kind, family and configuration values.
struct WidgetIdentity {
    std::string kind;
    std::string family;
    JSONValue configuration;
};

// One widget's stored timeline: no entry is kept whole, only what the host prints of it.
struct StoredTimeline {
    Date computedAt;        // the widget's last reload
    JSONValue reloadPolicy; // {"type": "atEnd" | "never" | "after", "date": …}
    JSONValue entries;      // [{"date": …, "description": …}] or, for widgets that do not
                            // describe their entries, [{"date": …, "entry": …}]
};

// An entry as printed ({"date", "entry", "description"}) as the state keeps it: what the
// widget shows of it, or the entry itself when the widget does not describe its entries.
JSONValue compactTimelineEntry(JSONValue printedEntry);

class WidgetHostState {
public:
    static constexpr std::size_t maximumReloads = 256;
    static constexpr std::size_t maximumWidgets = 256;
    // A widget's timeline not asked for this long is dropped.
    static constexpr double widgetRetention = 30 * 24 * 3600.0;
    // Caps of the state's own files; the older single file held whole timelines.
    static constexpr std::uint64_t maximumFileBytes = 1 << 20;
    static constexpr std::uint64_t maximumOlderStateBytes = std::uint64_t{256} << 20;

    // Creates the folder, takes the lock, carries an older state.json over and reads the
    // reload log. Throws WidgetHostStateError when any of it cannot be read or locked.
    WidgetHostState();
    ~WidgetHostState();
    WidgetHostState(const WidgetHostState&) = delete;
    WidgetHostState& operator=(const WidgetHostState&) = delete;

    // Oldest first.
    const std::vector<WidgetReload>& reloads() const { return reloads_; }
    // The latest reload that named `kind` or every kind.
    std::optional<Date> lastReload(const std::string& kind) const;
    // Logs the requests (dropping the oldest beyond the cap) and writes the log once.
    void appendReloads(const std::vector<WidgetReload>& requests);

    // The widget's stored timeline; none when there is none or it does not decode. Notes
    // that the widget was asked for at `now`. Throws WidgetHostStateError when unreadable.
    std::optional<StoredTimeline> timeline(const WidgetIdentity& widget, Date now);
    // Replaces the widget's stored timeline and drops widgets not asked for in a long time.
    void storeTimeline(const WidgetIdentity& widget, const StoredTimeline& timeline, Date now);

    // Files set aside while opening or reading, for the caller to report.
    const std::vector<std::filesystem::path>& setAside() const { return setAside_; }

    // The folder and the widget file names, for tests and tools.
    static std::filesystem::path directory();
    static std::filesystem::path widgetFile(const WidgetIdentity& widget);

private:
    void carryOverOlderState();
    void readReloads();
    void writeReloads();
    void dropForgottenWidgets(Date now);
    std::optional<std::string> readIfPresent(const std::filesystem::path& path, std::uint64_t cap) const;
    void setAsideIfPresent(const std::filesystem::path& path);
    // Whether the widget's own file is there; a look that failed throws.
    bool hasWidgetFile(const WidgetIdentity& widget) const;

    std::optional<FileLock> lock_;
    std::vector<WidgetReload> reloads_;
    JSONValue latestByKind_ = JSONValue::object();
    std::vector<std::filesystem::path> setAside_;
    bool reloadsUndecodable_ = false;
    std::vector<std::filesystem::path> undecodableWidgets_;
};

} // namespace brinkvault::platform::widgetkit
