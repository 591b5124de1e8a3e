#pragma once
// A user-defaults suite: typed values under text keys, kept in the property-list file
// $BRINKVAULT_HOME/Preferences/<suite>.plist (XML) and shared by every process of the device.
// Thread-safe. Reads see other processes' writes; every write is one read-modify-write of
// the file under an exclusive flock on "<suite>.plist.lock" followed by an atomic rename,
// so concurrent writers in several processes never lose each other's keys. Files are 0600:
// suites hold tokens.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyListValue.h"

namespace brinkvault::platform {

class UserDefaults {
public:
    // The standard domain is the suite of this name (Preferences/standard.plist), so
    // suite("standard") and standard() are the same object.
    static constexpr const char* standardSuiteName = "standard";

    static std::shared_ptr<UserDefaults> standard();

    // The suite of that name, or nullptr when it cannot be opened: a blank name, one that
    // is not a safe file-name part ("/", "\\", NUL, "." or ".."), longer than 200 bytes,
    // "NSGlobalDomain", or refused by refuseSuiteForTesting. Objects are shared per file,
    // so two lookups in one process give one object. Nothing is created on disk until the
    // first write.
    static std::shared_ptr<UserDefaults> suite(const std::string& suiteName);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& suiteName() const { return suiteName_; }
    const std::filesystem::path& filePath() const { return filePath_; }

    // Reads. A key is any text, never part of a path. The typed readers convert as the
    // platform does (see each); an absent key gives the empty answer.
    std::optional<PropertyListValue> object(const std::string& key) const;
    // Text as stored; a number gives its decimal text (a Boolean "1" or "0"); others none.
    std::optional<std::string> string(const std::string& key) const;
    // The same reading of a value already in hand (inside update()).
    static std::optional<std::string> stringOf(const PropertyListValue& value);
    // Integer as stored; a real truncated toward zero (NaN 0, saturated beyond the range);
    // a Boolean 0 or 1; a text read like "  -12abc" → -12 (leading integer, else 0); else 0.
    std::int64_t integer(const std::string& key) const;
    static std::int64_t integerOf(const PropertyListValue& value);
    // Real or integer as a double; a Boolean 0 or 1; a text's leading decimal number; else 0.
    double doubleValue(const std::string& key) const;
    // A Boolean as stored; a number true when non-zero; a text true for "yes" or "true" in
    // any letter case or a leading non-zero integer ("1", "7"); else false.
    bool boolValue(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    std::optional<PropertyListArray> array(const std::string& key) const;
    // An array whose every element is text; none when any element is not.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<PropertyListDictionary> dictionary(const std::string& key) const;
    // Every key and value of the suite.
    PropertyListDictionary dictionaryRepresentation() const;
    // The same, but none when the suite's file is there and cannot be read, where the
    // readers above answer as for an empty suite. For a caller that decides what to write
    // from what it reads; a missing file is an empty suite, a damaged one too (the next
    // write sets it aside).
    std::optional<PropertyListDictionary> dictionaryRepresentationIfReadable() const;

    // Writes. Each is applied to the file at once. A set or removal the file system refuses
    // is kept in this object, key by key (reads of this process see it), and retried by the
    // next write or by synchronize(), which reports whether everything reached the file.
    void set(const PropertyListValue& value, const std::string& key);
    void removeObject(const std::string& key);
    // Several keys in one read-modify-write: `values` are set, `removedKeys` removed.
    void setValues(const PropertyListDictionary& values, const std::vector<std::string>& removedKeys = {});
    // Runs `change` on the suite's current contents, read under the file lock, and writes
    // the result: a read-modify-write no other writer can interleave (counters, lists).
    // `change` must not use user defaults itself. It runs at most once, and only on what
    // was read under the lock. When the lock cannot be taken or the suite's file cannot be
    // read (or a damaged one cannot be set aside), it does not run; when its result cannot
    // be written, the result is dropped. Either way the answer is false and neither the file
    // nor what this object reads has changed: a result kept to be written later would
    // replace what other processes store meanwhile, so a caller that runs the change again
    // after false applies it once. Returns whether the result reached the file.
    bool update(const std::function<void(PropertyListDictionary&)>& change);
    // The same as update(), for callers that name at the call that a failed change is
    // dropped, never kept pending.
    bool updateOrDiscard(const std::function<void(PropertyListDictionary&)>& change);
    // Get-or-create in one step under the file lock: the value under `key` when `usable`
    // accepts it, else the one `make` gives, stored (as update() stores) and returned. So
    // two processes starting at once agree on one value. When the suite cannot be locked
    // or read, or a made value cannot be written, nothing is kept and the FileError of the
    // failed step is thrown: a value that could not be read is never taken for an absent
    // one, and one that was not stored is never stored later over another process's.
    PropertyListValue storedOrCreated(const std::string& key,
                                      const std::function<bool(const PropertyListValue&)>& usable,
                                      const std::function<PropertyListValue()>& make);
    // Writes what is still pending, flushes the file to disk; false when that failed or
    // when failSynchronizeForTesting holds for this suite.
    bool synchronize();

    // Test hooks, process-wide, keyed by suite name.
    static void refuseSuiteForTesting(const std::string& suiteName, bool refused = true);
    static void failSynchronizeForTesting(const std::string& suiteName, bool fails = true);
    static void resetTestingHooks();

private:
    struct FileState;
    UserDefaults(std::string suiteName, std::filesystem::path filePath);

    // Values to set (or, when none, to remove) by key.
    using KeyChanges = std::map<std::string, std::optional<PropertyListValue>>;

    PropertyListDictionary currentContentsLocked() const;
    // One write: `keyChanges` (plain sets and removals, which do not depend on what is
    // stored), then `change` if given (an update computed from what is stored, under the
    // lock). When it does not reach the file, plain changes are kept pending; with a
    // `change`, nothing of the call is kept.
    bool applyLocked(const KeyChanges& keyChanges, const std::function<void(PropertyListDictionary&)>& change,
                     bool flushToDisk);

    const std::string suiteName_;
    const std::filesystem::path filePath_;
    mutable std::mutex mutex_;
    std::unique_ptr<FileState> state_;
};

} // namespace brinkvault::platform
