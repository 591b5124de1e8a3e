#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <string_view>

#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace brinkvault::platform {
namespace {

namespace fs = std::filesystem;

// A suite file larger than this is treated as unreadable rather than parsed.
constexpr std::uint64_t maximumSuiteBytes = 64ull * 1024 * 1024;

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UserDefaults>> suitesByPath;
    std::set<std::string> refusedSuites;
    std::set<std::string> failingSynchronize;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

bool sameTime(const timespec& left, const timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

timespec realTimeNow() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool isAsciiSpace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f' ||
           character == '\v';
}

// The leading integer of a text, as the platform's integer reading of text does:
// white space, an optional sign, digits; saturated; 0 when there are no digits.
std::int64_t leadingInteger(const std::string& text) {
    std::size_t index = 0;
    while (index < text.size() && isAsciiSpace(text[index])) ++index;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) negative = text[index++] == '-';
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
        const int digit = text[index] - '0';
        if (negative) {
            if (result < (smallest + digit) / 10) return smallest;
            result = result * 10 - digit;
        } else {
            if (result > (largest - digit) / 10) return largest;
            result = result * 10 + digit;
        }
    }
    return result;
}

// The leading decimal number of a text; 0 when there is none (no hexadecimal, no
// "inf" or "nan" words).
double leadingReal(const std::string& text) {
    std::size_t index = 0;
    while (index < text.size() && isAsciiSpace(text[index])) ++index;
    // Too large reads as infinite, too small as zero.
    const auto number = leadingNumber(std::string_view(text).substr(index));
    return number ? number->value : 0;
}

std::int64_t integerOfReal(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string textOfReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool equalsIgnoringAsciiCase(const std::string& text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
        if (character != word[index]) return false;
    }
    return true;
}

using PendingChanges = std::map<std::string, std::optional<PropertyListValue>>;

void applyPending(PropertyListDictionary& contents, const PendingChanges& pending) {
    for (const auto& [key, value] : pending) {
        if (value) {
            contents.insert_or_assign(key, *value);
        } else {
            contents.erase(key);
        }
    }
}

// The changes that turn `from` into `to`.
PendingChanges difference(const PropertyListDictionary& from, const PropertyListDictionary& to) {
    PendingChanges changes;
    for (const auto& [key, value] : from) {
        if (!to.contains(key)) changes.emplace(key, std::nullopt);
    }
    for (const auto& [key, value] : to) {
        const auto existing = from.find(key);
        if (existing == from.end() || !(existing->second == value)) changes.emplace(key, value);
    }
    return changes;
}

} // namespace

struct UserDefaults::FileState {
    // The file as last read or written; `trusted` when its timestamp is old enough that a
    // later replacement must show a different one (timestamps are coarse: a write in the
    // same clock tick could otherwise look unchanged).
    bool loaded = false;
    bool exists = false;
    bool trusted = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    PropertyListDictionary contents;
    // Why the last read failed, when it answered `unreadable`.
    std::optional<FileError> readError;
    // Why the last write failed: its lock, its read or its write.
    std::optional<FileError> failure;

    // Writes the file system refused, replayed on the next write.
    PendingChanges pending;
    // Written without a flush since the last synchronize().
    bool unflushed = false;

    bool matches(const struct stat& status) const {
        return loaded && exists && device == status.st_dev && inode == status.st_ino && size == status.st_size &&
               sameTime(modified, status.st_mtim) && sameTime(changed, status.st_ctim);
    }

    void remember(const struct stat& status, const timespec& readStarted) {
        loaded = true;
        exists = true;
        device = status.st_dev;
        inode = status.st_ino;
        size = status.st_size;
        modified = status.st_mtim;
        changed = status.st_ctim;
        trusted = status.st_mtim.tv_sec + 1 < readStarted.tv_sec && status.st_ctim.tv_sec + 1 < readStarted.tv_sec;
    }

    enum class ReadOutcome { read, missing, unreadable, corrupt };

    // Brings `contents` up to date with the file. `force` ignores the cache.
    ReadOutcome refresh(const fs::path& path, bool force) {
        const timespec readStarted = realTimeNow();
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            // A folder on the way that is not one (ENOTDIR) leaves no place for the file: absent.
            auto error = FileError::fromPOSIXError(errno, FileOperation::read, path);
            loaded = true;
            exists = false;
            trusted = false;
            contents.clear();
            if (error.isNoSuchFile()) return ReadOutcome::missing;
            readError = std::move(error);
            return ReadOutcome::unreadable;
        }
        if (!force && trusted && S_ISREG(status.st_mode) && matches(status)) return ReadOutcome::read;
        // Remembering the status taken before the read is safe: a file replaced in
        // between shows another status next time and is read again.
        Data bytes;
        try {
            bytes = FileSystem::readFile(path, maximumSuiteBytes);
        } catch (const FileError& error) {
            loaded = true;
            exists = !error.isNoSuchFile();
            trusted = false;
            contents.clear();
            if (error.isNoSuchFile()) return ReadOutcome::missing;
            readError = error;
            return ReadOutcome::unreadable;
        }
        remember(status, readStarted);
        contents.clear();
        if (bytes.empty()) return ReadOutcome::read;
        auto parsed = PropertyList::parse(bytes);
        if (!parsed || !parsed->asDictionary()) {
            trusted = false;
            return ReadOutcome::corrupt;
        }
        contents = std::move(*parsed->asDictionary());
        return ReadOutcome::read;
    }
};

UserDefaults::UserDefaults(std::string suiteName, fs::path filePath)
    : suiteName_(std::move(suiteName)), filePath_(std::move(filePath)), state_(std::make_unique<FileState>()) {}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    auto& shared = registry();
    const fs::path path = DeviceHome::home() / "Preferences" / (std::string(standardSuiteName) + ".plist");
    std::lock_guard lock(shared.mutex);
    auto& slot = shared.suitesByPath[path.string()];
    if (!slot) slot.reset(new UserDefaults(standardSuiteName, path));
    return slot;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& suiteName) {
    if (!DeviceHome::isSafePathComponent(suiteName) || suiteName.size() > 200 || suiteName == "NSGlobalDomain") {
        return nullptr;
    }
    auto& shared = registry();
    const fs::path path = DeviceHome::home() / "Preferences" / (suiteName + ".plist");
    std::lock_guard lock(shared.mutex);
    if (shared.refusedSuites.contains(suiteName)) return nullptr;
    auto& slot = shared.suitesByPath[path.string()];
    if (!slot) slot.reset(new UserDefaults(suiteName, path));
    return slot;
}

PropertyListDictionary UserDefaults::currentContentsLocked() const {
    state_->refresh(filePath_, false);
    PropertyListDictionary contents = state_->contents;
    applyPending(contents, state_->pending);
    return contents;
}

std::optional<PropertyListValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (const auto pending = state_->pending.find(key); pending != state_->pending.end()) return pending->second;
    state_->refresh(filePath_, false);
    if (const auto stored = state_->contents.find(key); stored != state_->contents.end()) return stored->second;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto value = object(key);
    return value ? stringOf(*value) : std::nullopt;
}

std::optional<std::string> UserDefaults::stringOf(const PropertyListValue& value) {
    if (const auto* text = value.asString()) return *text;
    if (const auto* number = value.asInteger()) return std::to_string(*number);
    if (const auto* number = value.asReal()) return textOfReal(*number);
    if (const auto* flag = value.asBoolean()) return std::string(*flag ? "1" : "0");
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    const auto value = object(key);
    return value ? integerOf(*value) : 0;
}

std::int64_t UserDefaults::integerOf(const PropertyListValue& value) {
    if (const auto* number = value.asInteger()) return *number;
    if (const auto* number = value.asReal()) return integerOfReal(*number);
    if (const auto* flag = value.asBoolean()) return *flag ? 1 : 0;
    if (const auto* text = value.asString()) return leadingInteger(*text);
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (const auto* number = value->asReal()) return *number;
    if (const auto* number = value->asInteger()) return static_cast<double>(*number);
    if (const auto* flag = value->asBoolean()) return *flag ? 1.0 : 0.0;
    if (const auto* text = value->asString()) return leadingReal(*text);
    return 0;
}

bool UserDefaults::boolValue(const std::string& key) const {
    const auto value = object(key);
    if (!value) return false;
    if (const auto* flag = value->asBoolean()) return *flag;
    if (const auto* number = value->asInteger()) return *number != 0;
    if (const auto* number = value->asReal()) return *number != 0.0;
    if (const auto* text = value->asString()) {
        return equalsIgnoringAsciiCase(*text, "yes") || equalsIgnoringAsciiCase(*text, "true") ||
               leadingInteger(*text) != 0;
    }
    return false;
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    const auto value = object(key);
    if (value && value->asData()) return *value->asData();
    return std::nullopt;
}

std::optional<Date> UserDefaults::date(const std::string& key) const {
    const auto value = object(key);
    if (value && value->asDate()) return *value->asDate();
    return std::nullopt;
}

std::optional<PropertyListArray> UserDefaults::array(const std::string& key) const {
    const auto value = object(key);
    if (value && value->asArray()) return *value->asArray();
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    const auto value = object(key);
    if (!value || !value->asArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value->asArray()) {
        const auto* text = element.asString();
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

std::optional<PropertyListDictionary> UserDefaults::dictionary(const std::string& key) const {
    const auto value = object(key);
    if (value && value->asDictionary()) return *value->asDictionary();
    return std::nullopt;
}

PropertyListDictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return currentContentsLocked();
}

std::optional<PropertyListDictionary> UserDefaults::dictionaryRepresentationIfReadable() const {
    std::lock_guard lock(mutex_);
    if (state_->refresh(filePath_, false) == FileState::ReadOutcome::unreadable) return std::nullopt;
    PropertyListDictionary contents = state_->contents;
    applyPending(contents, state_->pending);
    return contents;
}

bool UserDefaults::applyLocked(const KeyChanges& keyChanges,
                               const std::function<void(PropertyListDictionary&)>& change, bool flushToDisk) {
    FileState& state = *state_;
    const fs::path folder = filePath_.parent_path();
    try {
        FileSystem::createDirectory(folder, true, 0700);
    } catch (const FileError&) {
        // The lock below fails too and the change stays pending.
    }
    std::optional<FileLock> lock;
    try {
        lock.emplace(fs::path(filePath_.string() + ".lock"));
    } catch (const FileError& error) {
        // Without the lock nothing is written; plain changes stay pending.
        state.failure = error;
    }
    // A change runs only on what the file holds under the lock: run on another read, its
    // result could undo what another process wrote in between.
    if (change && !lock) return false;
    // Whether `state.contents` are what the file holds (an absent file holds nothing).
    bool contentsRead = false;
    bool canWrite = lock.has_value();
    if (canWrite) {
        const auto outcome = state.refresh(filePath_, true);
        contentsRead = outcome != FileState::ReadOutcome::unreadable;
        if (outcome == FileState::ReadOutcome::corrupt) {
            // Kept beside the suite for inspection; the suite starts again empty.
            if (::rename(filePath_.c_str(), (filePath_.string() + ".corrupt").c_str()) != 0 && errno != ENOENT) {
                state.readError = FileError(FileErrorCode::fileReadCorruptFile, filePath_);
                contentsRead = false;
            }
        }
        // Never replace a file we could neither read nor set aside: it may hold values we would drop.
        canWrite = contentsRead;
    } else {
        const auto outcome = state.refresh(filePath_, false);
        contentsRead = outcome == FileState::ReadOutcome::read || outcome == FileState::ReadOutcome::missing;
        if (outcome == FileState::ReadOutcome::corrupt) {
            state.readError = FileError(FileErrorCode::fileReadCorruptFile, filePath_);
        }
    }
    if (!contentsRead && state.readError) state.failure = state.readError;
    // An update computed from an empty stand-in for values it never saw would replace them
    // once the file reads again: it does not run.
    if (change && !contentsRead) return false;

    PropertyListDictionary plain = state.contents;
    applyPending(plain, state.pending);
    applyPending(plain, keyChanges);
    // Stored as the file will give it back, so this process and others read the same.
    plain = PropertyList::representable(plain);
    PropertyListDictionary desired = plain;
    if (change) {
        change(desired);
        desired = PropertyList::representable(desired);
    }

    if (canWrite) {
        if (desired == state.contents && state.pending.empty()) return true;
        try {
            FileSystem::writeAtomically(filePath_, PropertyList::xmlData(PropertyListValue(desired)), 0600,
                                        flushToDisk ? FileSystem::Flush::toDisk : FileSystem::Flush::none);
            struct stat status {};
            if (::stat(filePath_.c_str(), &status) == 0) {
                state.remember(status, realTimeNow());
                state.trusted = false;
            } else {
                state.loaded = false;
            }
            state.contents = std::move(desired);
            state.pending.clear();
            state.unflushed = !flushToDisk;
            return true;
        } catch (const FileError& error) {
            state.failure = error;
        }
    }
    // Only plain sets and removals stay pending. A change's result is dropped: it was
    // computed from what was read now, and written by a later write it would replace what
    // other processes stored in between.
    if (contentsRead) {
        state.pending = difference(state.contents, plain);
    } else {
        // Without the stored values only the keys asked for are kept, each as asked: a
        // removal stays a removal and nothing else is touched when the file reads again.
        for (const auto& [key, value] : keyChanges) {
            state.pending.insert_or_assign(
                key, value ? std::optional<PropertyListValue>(PropertyList::representable(*value)) : std::nullopt);
        }
    }
    return false;
}

void UserDefaults::set(const PropertyListValue& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    applyLocked({{key, value}}, {}, false);
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    applyLocked({{key, std::nullopt}}, {}, false);
}

void UserDefaults::setValues(const PropertyListDictionary& values, const std::vector<std::string>& removedKeys) {
    KeyChanges changes;
    for (const auto& key : removedKeys) changes.insert_or_assign(key, std::nullopt);
    for (const auto& [key, value] : values) changes.insert_or_assign(key, value);
    std::lock_guard lock(mutex_);
    applyLocked(changes, {}, false);
}

bool UserDefaults::update(const std::function<void(PropertyListDictionary&)>& change) {
    std::lock_guard lock(mutex_);
    return applyLocked({}, change, false);
}

bool UserDefaults::updateOrDiscard(const std::function<void(PropertyListDictionary&)>& change) {
    return update(change);
}

PropertyListValue UserDefaults::storedOrCreated(const std::string& key,
                                                const std::function<bool(const PropertyListValue&)>& usable,
                                                const std::function<PropertyListValue()>& make) {
    if (auto stored = object(key); stored && usable(*stored)) return *stored;
    std::lock_guard lock(mutex_);
    std::optional<PropertyListValue> result;
    bool made = false;
    const bool written = applyLocked(
        {},
        [&](PropertyListDictionary& contents) {
            if (const auto found = contents.find(key); found != contents.end() && usable(found->second)) {
                result = found->second;
                return;
            }
            result = PropertyList::representable(make());
            made = true;
            contents.insert_or_assign(key, *result);
        },
        false);
    // A value found under the lock stands even when other pending keys failed to write;
    // one made here exists only once it is stored.
    if (!result || (made && !written)) {
        throw state_->failure ? *state_->failure : FileError(FileErrorCode::fileWriteUnknown, filePath_);
    }
    return *result;
}

bool UserDefaults::synchronize() {
    bool failureInjected;
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        failureInjected = shared.failingSynchronize.contains(suiteName_);
    }
    std::lock_guard lock(mutex_);
    bool succeeded = true;
    if (!state_->pending.empty()) {
        succeeded = applyLocked({}, {}, true);
    } else if (state_->unflushed) {
        const int fd = ::open(filePath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        succeeded = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (succeeded) state_->unflushed = false;
    }
    return succeeded && !failureInjected;
}

void UserDefaults::refuseSuiteForTesting(const std::string& suiteName, bool refused) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (refused) {
        shared.refusedSuites.insert(suiteName);
    } else {
        shared.refusedSuites.erase(suiteName);
    }
}

void UserDefaults::failSynchronizeForTesting(const std::string& suiteName, bool fails) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (fails) {
        shared.failingSynchronize.insert(suiteName);
    } else {
        shared.failingSynchronize.erase(suiteName);
    }
}

void UserDefaults::resetTestingHooks() {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.refusedSuites.clear();
    shared.failingSynchronize.clear();
}

} // namespace brinkvault::platform
