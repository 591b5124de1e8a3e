/*
 * Keeps the device's local notification state in one JSON file that any process can reach, and
 * runs each public request as an operation on the centre's serial queue. enqueue stores the
 * operations and runOperations drains them in batches. Each batch passes through mutate, which
 * takes the file lock, decodes the file, delivers due requests, applies the changes and writes the
 * file back only when something changed. Completions run after that, in submission order, and each
 * gets the batch's failure text if there was one. The State type and the encode and decode helpers
 * fix the file's JSON shape, and a file that fails to decode is quarantined and replaced by an
 * empty state.
 */
#include "platform/UserNotificationCenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <initializer_list>
#include <iostream>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileLock.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"

namespace brinkvault::platform {

namespace user_notification_center {
namespace {

using Json = nlohmann::ordered_json;

// The lock is taken on its own file next to the state file, so the state file can be rewritten by
// writeAtomically while the lock is held.
constexpr const char* stateFileName = "notifications.json";
constexpr const char* lockFileName = "notifications.json.lock";
constexpr const char* attachmentsFolderName = "Attachments";
// Far above what a device keeps (the platform holds 64 pending requests per program).
constexpr std::uint64_t maximumStateBytes = 32 * 1024 * 1024;

// toString and fromString both scan this table, so a status missing from it would be written as
// "notDetermined" and could not be read back.
constexpr std::array<std::pair<AuthorizationStatus, std::string_view>, 5> statusNames{{
    {AuthorizationStatus::notDetermined, "notDetermined"},
    {AuthorizationStatus::denied, "denied"},
    {AuthorizationStatus::authorized, "authorized"},
    {AuthorizationStatus::provisional, "provisional"},
    {AuthorizationStatus::ephemeral, "ephemeral"},
}};

// The image kinds the platform accepts as notification attachments, by their first bytes.
std::optional<std::string> imageExtension(const Data& bytes) {
    // True only when the data holds at least the whole prefix and matches it byte for byte, so
    // short data is never read past its end.
    const auto startsWith = [&bytes](std::initializer_list<std::uint8_t> prefix) {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    // The first match wins, and data matching none, including empty data, gives nullopt, which
    // make() turns into an error.
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
    if (startsWith({0xFF, 0xD8, 0xFF})) return "jpg";
    if (startsWith({'G', 'I', 'F', '8', '7', 'a'}) || startsWith({'G', 'I', 'F', '8', '9', 'a'})) return "gif";
    return std::nullopt;
}

// Every field is written, even empty strings, because decodeContent reads each key with at(); a
// file missing any key fails to decode.
Json encodeContent(const NotificationContent& content) {
    Json json = Json::object();
    json["title"] = content.title;
    json["subtitle"] = content.subtitle;
    json["body"] = content.body;
    if (content.sound) {
        // The soundIsDefault flag, not the stored name, decides how the sound is decoded, so a
        // sound file literally named "default" round-trips as a named sound.
        json["sound"] = content.sound->name ? Json(*content.sound->name) : Json("default");
        json["soundIsDefault"] = content.sound->isDefault();
    } else {
        // A null sound means silent, which is distinct from the default sound.
        json["sound"] = nullptr;
    }
    Json attachments = Json::array();
    for (const auto& attachment : content.attachments) {
        attachments.push_back({{"identifier", attachment.identifier}, {"url", attachment.url.string()}});
    }
    json["attachments"] = std::move(attachments);
    json["threadIdentifier"] = content.threadIdentifier;
    json["targetContentIdentifier"] = content.targetContentIdentifier;
    json["categoryIdentifier"] = content.categoryIdentifier;
    json["badge"] = content.badge ? Json(*content.badge) : Json(nullptr);
    Json userInfo = Json::object();
    for (const auto& [key, value] : content.userInfo) userInfo[key] = value;
    json["userInfo"] = std::move(userInfo);
    return json;
}

// at() throws on a missing key and get() on a wrong type; mutate catches both as std::exception
// and quarantines the file.
NotificationContent decodeContent(const Json& json) {
    NotificationContent content;
    content.title = json.at("title").get<std::string>();
    content.subtitle = json.at("subtitle").get<std::string>();
    content.body = json.at("body").get<std::string>();
    if (!json.at("sound").is_null()) {
        content.sound = json.at("soundIsDefault").get<bool>()
                            ? NotificationSound::defaultSound()
                            : NotificationSound::named(json.at("sound").get<std::string>());
    }
    for (const auto& attachment : json.at("attachments")) {
        content.attachments.push_back(
            {attachment.at("identifier").get<std::string>(), attachment.at("url").get<std::string>()});
    }
    content.threadIdentifier = json.at("threadIdentifier").get<std::string>();
    content.targetContentIdentifier = json.at("targetContentIdentifier").get<std::string>();
    content.categoryIdentifier = json.at("categoryIdentifier").get<std::string>();
    if (!json.at("badge").is_null()) content.badge = json.at("badge").get<std::int64_t>();
    // Every userInfo value must be a JSON string, and any other type throws.
    for (const auto& [key, value] : json.at("userInfo").items()) content.userInfo[key] = value.get<std::string>();
    return content;
}

Json encodeRequest(const NotificationRequest& request) {
    return Json{{"identifier", request.identifier},
                {"content", encodeContent(request.content)},
                {"trigger", {{"timeInterval", request.trigger.timeInterval}, {"repeats", request.trigger.repeats}}}};
}

NotificationRequest decodeRequest(const Json& json) {
    NotificationRequest request;
    request.identifier = json.at("identifier").get<std::string>();
    request.content = decodeContent(json.at("content"));
    request.trigger.timeInterval = json.at("trigger").at("timeInterval").get<double>();
    request.trigger.repeats = json.at("trigger").at("repeats").get<bool>();
    return request;
}

// Dates are stored and compared as seconds since the reference date, held in a double.
double seconds(Date date) { return date.timeIntervalSinceReferenceDate(); }

// State::encode and snapshotJSON share this, so the state file and the host listing give entries
// the same shape. A pending entry adds fireDate and a delivered one adds date, beside the
// request's own keys.
void encodeEntries(Json& json, const std::vector<PendingNotification>& pending,
                   const std::vector<DeliveredNotification>& delivered) {
    Json pendingList = Json::array();
    for (const auto& entry : pending) {
        Json item = encodeRequest(entry.request);
        item["fireDate"] = seconds(entry.fireDate);
        pendingList.push_back(std::move(item));
    }
    json["pending"] = std::move(pendingList);
    Json deliveredList = Json::array();
    for (const auto& entry : delivered) {
        Json item = encodeRequest(entry.request);
        item["date"] = seconds(entry.date);
        deliveredList.push_back(std::move(item));
    }
    json["delivered"] = std::move(deliveredList);
}

// Texts come from other devices and may hold malformed UTF-8; they are written with
// U+FFFD in its place rather than failing the whole state.
std::string dumped(const Json& json, int indent) {
    // An indent of -1 gives one line, and ensure_ascii false keeps non-ASCII text as UTF-8 rather
    // than escapes.
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

template <class Entry>
void eraseIdentifiers(std::vector<Entry>& entries, const std::vector<std::string>& identifiers) {
    // A set makes duplicate identifiers harmless, and an unknown identifier removes nothing;
    // erase_if keeps the remaining entries in their order.
    const std::set<std::string> removed(identifiers.begin(), identifiers.end());
    std::erase_if(entries, [&removed](const Entry& entry) { return removed.contains(entry.request.identifier); });
}

} // namespace
} // namespace user_notification_center

using namespace user_notification_center;

// A value outside the table falls back to "notDetermined".
std::string_view toString(AuthorizationStatus status) {
    for (const auto& [value, name] : statusNames) {
        if (value == status) return name;
    }
    return "notDetermined";
}

// Matching is exact and case-sensitive, and status is left untouched when false is returned.
bool fromString(std::string_view text, AuthorizationStatus& status) {
    for (const auto& [value, name] : statusNames) {
        if (name == text) {
            status = value;
            return true;
        }
    }
    return false;
}

// Mirrors the state file. While unset, authorizationAnswer is read as granted by
// requestAuthorization.
struct UserNotificationCenter::State {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
    std::optional<bool> authorizationAnswer;
    std::set<NotificationCategory> categories;
    std::vector<PendingNotification> pending;
    std::vector<DeliveredNotification> delivered;

    // Moves every request whose time has come to the delivered list; a delivered one
    // replaces an older delivered notification of the same identifier, and a repeating one
    // stays pending for its next time.
    bool deliverDue(Date now) {
        bool changed = false;
        std::vector<PendingNotification> stillPending;
        for (auto& entry : pending) {
            // Strict comparison, so a request whose fire date equals now is already due.
            if (seconds(entry.fireDate) > seconds(now)) {
                stillPending.push_back(std::move(entry));
                continue;
            }
            changed = true;
            // At most one delivered entry is kept per identifier, and the newest goes last; its
            // date is the fire date, not now.
            eraseIdentifiers(delivered, {entry.request.identifier});
            delivered.push_back({entry.request, entry.fireDate});
            if (entry.request.trigger.repeats) {
                const double interval = entry.request.trigger.timeInterval;
                // Skips every missed period at once. Example: interval 60, fireDate 100, now 250
                // gives floor(150 / 60) + 1 = 3, so the next fireDate is 280, the first after now,
                // and the missed firings yield one delivery.
                const double periods = std::floor((seconds(now) - seconds(entry.fireDate)) / interval) + 1;
                entry.fireDate = entry.fireDate.addingTimeInterval(periods * interval);
                stillPending.push_back(std::move(entry));
            }
        }
        // A non-repeating due entry is dropped here, and the order of the remaining entries is
        // kept.
        pending = std::move(stillPending);
        return changed;
    }

    // Categories are written by identifier only, in the set's sorted order.
    Json encode() const {
        Json json = Json::object();
        json["authorizationStatus"] = std::string(toString(authorizationStatus));
        json["authorizationAnswer"] = authorizationAnswer ? Json(*authorizationAnswer) : Json(nullptr);
        Json categoryList = Json::array();
        for (const auto& category : categories) categoryList.push_back(category.identifier);
        json["categories"] = std::move(categoryList);
        encodeEntries(json, pending, delivered);
        return json;
    }

    static State decode(const Json& json) {
        State state;
        // An unknown status throws, and mutate treats that like any other decode error.
        if (!fromString(json.at("authorizationStatus").get<std::string>(), state.authorizationStatus)) {
            throw UserNotificationError("unknown authorization status");
        }
        if (!json.at("authorizationAnswer").is_null()) state.authorizationAnswer = json.at("authorizationAnswer").get<bool>();
        // Duplicate identifiers in the file collapse into one category.
        for (const auto& category : json.at("categories")) state.categories.insert({category.get<std::string>()});
        for (const auto& item : json.at("pending")) {
            state.pending.push_back({decodeRequest(item), Date(item.at("fireDate").get<double>())});
        }
        for (const auto& item : json.at("delivered")) {
            state.delivered.push_back({decodeRequest(item), Date(item.at("date").get<double>())});
        }
        return state;
    }
};

// The copy goes into the folder of the process's current() centre, named by a random UUID plus the
// extension found from the content, so the source file's own name and extension are ignored.
NotificationAttachment NotificationAttachment::make(const std::string& identifier, const std::filesystem::path& url) {
    Data bytes;
    try {
        // At most maximumBytes is read, and each FileError becomes a UserNotificationError
        // carrying its description.
        bytes = FileSystem::readFile(url, maximumBytes);
    } catch (const FileError& error) {
        throw UserNotificationError("The attachment file could not be read: " + error.description());
    }
    const auto extension = imageExtension(bytes);
    if (!extension) throw UserNotificationError("The attachment is not a PNG, JPEG or GIF image.");
    const auto folder = UserNotificationCenter::current()->folder() / attachmentsFolderName;
    const auto copy = folder / (randomUUID() + "." + *extension);
    try {
        // The folder is created 0700 and the copy written 0600, the same modes the state file
        // gets.
        FileSystem::createDirectory(folder, true, 0700);
        FileSystem::writeAtomically(copy, bytes, 0600, FileSystem::Flush::none);
    } catch (const FileError& error) {
        throw UserNotificationError("The attachment could not be copied: " + error.description());
    }
    return {identifier, copy};
}

// Nothing touches the disk here; the folder is created on the first mutate.
UserNotificationCenter::UserNotificationCenter(std::filesystem::path folder)
    : folder_(std::move(folder)), queue_("brinkvault.usernotifications") {}

UserNotificationCenter::~UserNotificationCenter() = default;

std::filesystem::path UserNotificationCenter::defaultFolder() { return DeviceHome::home() / "UserNotifications"; }

namespace user_notification_center {
namespace {
std::mutex currentLock;
// The holder is allocated once and never deleted, so it stays usable during static destruction.
std::shared_ptr<UserNotificationCenter>& currentCenter() {
    static auto* center = new std::shared_ptr<UserNotificationCenter>();
    return *center;
}
} // namespace
} // namespace user_notification_center

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    std::lock_guard guard(currentLock);
    auto& center = currentCenter();
    // A default centre is made on the first call, or on the first call after setCurrent(nullptr);
    // the mutex makes concurrent first calls share one centre.
    if (!center) center = std::make_shared<UserNotificationCenter>(defaultFolder());
    return center;
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard guard(currentLock);
    currentCenter() = std::move(center);
}

void UserNotificationCenter::mutate(const std::function<bool(State&)>& change) {
    // The folder must exist before the lock file inside it can be opened.
    FileSystem::createDirectory(folder_, true, 0700);
    FileLock lock(folder_ / lockFileName);
    const auto path = folder_ / stateFileName;
    State state;
    bool setAside = false;
    try {
        const Data bytes = FileSystem::readFile(path, maximumStateBytes);
        try {
            const CLocaleScope cLocale; // the parser's decimal point is the locale's first byte
            // Any parse or decode exception, including UserNotificationError, only marks the file
            // for quarantine.
            state = State::decode(Json::parse(bytes.begin(), bytes.end()));
        } catch (const std::exception&) {
            setAside = true;
        }
    } catch (const FileError& error) {
        // Anything but a missing file is left alone: a state we could not read is never
        // overwritten.
        if (!error.isNoSuchFile()) throw;
    }
    if (setAside) {
        // The unreadable file is handed to FileQuarantine before an empty state is written over
        // its path, and setAside forces that write even when nothing else changed.
        FileQuarantine::quarantine(path, Clock::now());
        state = State();
    }
    // Due requests are delivered before change runs, so operations and snapshots always see an
    // up-to-date state.
    const bool delivered = state.deliverDue(Clock::now());
    // change is evaluated first so it runs every time, even when delivery alone would already
    // force the write.
    if (change(state) || delivered || setAside) {
        const std::string text = dumped(state.encode(), -1);
        FileSystem::writeAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                    0600, FileSystem::Flush::none);
    }
}

// Runs synchronously on the caller's thread, bypassing the queue. The change reports false, so
// only delivery or quarantine causes a write.
UserNotificationCenter::Snapshot UserNotificationCenter::snapshot() {
    Snapshot result;
    mutate([&result](State& state) {
        result = {state.authorizationStatus, state.categories, state.pending, state.delivered};
        return false;
    });
    return result;
}

// Every call submits one run, but a run takes everything queued so far, so later runs may find the
// list empty and return at once.
void UserNotificationCenter::enqueue(std::function<bool(State&)> apply,
                                     std::function<void(const std::optional<std::string>&)> after) {
    {
        std::lock_guard guard(operationsLock_);
        operations_.push_back({std::move(apply), std::move(after)});
    }
    submit([this] { runOperations(); });
}

void UserNotificationCenter::runOperations() {
    // Everything queued so far is applied in order in one read-modify-write of the state
    // file, then the completions run in the same order: what a completion sees is what the
    // operations before it left, and a burst of adds costs one write instead of one each.
    {
        std::lock_guard guard(hookLock_);
        // While held, operations stay in operations_, and holdAnswersForTesting(false) submits a
        // run to drain them.
        if (holdingAnswers_) return;
    }
    std::vector<Operation> batch;
    {
        std::lock_guard guard(operationsLock_);
        // The swap empties the shared list under the lock; anything enqueued during this run waits
        // for its own submitted run.
        batch.swap(operations_);
    }
    if (batch.empty()) return;
    std::optional<std::string> failure;
    try {
        mutate([&batch](State& state) {
            bool changed = false;
            // apply is called before the OR so every operation runs even after an earlier one
            // reported a change.
            for (auto& operation : batch) changed = operation.apply(state) || changed;
            return changed;
        });
    } catch (const std::exception& error) {
        // Any exception from the lock, the file or an apply gives the same message to every
        // operation in the batch.
        failure = error.what();
        std::cerr << "brinkvault.usernotifications: " << error.what() << "\n";
    }
    for (auto& operation : batch) {
        // Completions run on the queue after the file lock is released, so a completion may
        // enqueue more work.
        if (operation.after) operation.after(failure);
    }
}

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion) {
    // The shared object carries the value from apply to the completion; after a failure the
    // completion still gets the defaults, that is notDetermined.
    auto settings = std::make_shared<NotificationSettings>();
    enqueue(
        [settings](State& state) {
            settings->authorizationStatus = state.authorizationStatus;
            return false;
        },
        [settings, completion = std::move(completion)](const std::optional<std::string>&) { completion(*settings); });
}

void UserNotificationCenter::requestAuthorization(
    std::function<void(bool granted, std::optional<std::string> error)> completion) {
    auto granted = std::make_shared<bool>(false);
    enqueue(
        [granted](State& state) {
            if (state.authorizationStatus == AuthorizationStatus::notDetermined) {
                // Example: with the answer set to false and the status notDetermined, the status
                // becomes denied, granted is false, and true is returned so the decision is
                // written.
                state.authorizationStatus = state.authorizationAnswer.value_or(true) ? AuthorizationStatus::authorized
                                                                                     : AuthorizationStatus::denied;
                *granted = state.authorizationStatus == AuthorizationStatus::authorized;
                return true;
            }
            *granted = state.authorizationStatus != AuthorizationStatus::denied;
            return false;
        },
        [granted, completion = std::move(completion)](const std::optional<std::string>& failure) {
            // Any batch failure forces the reply to false.
            completion(!failure && *granted, failure);
        });
}

void UserNotificationCenter::setNotificationCategories(std::set<NotificationCategory> categories) {
    enqueue(
        [categories = std::move(categories)](State& state) {
            // The whole set is replaced, and the file is always rewritten.
            state.categories = categories;
            return true;
        },
        {});
}

void UserNotificationCenter::getNotificationCategories(
    std::function<void(std::set<NotificationCategory>)> completion) {
    auto categories = std::make_shared<std::set<NotificationCategory>>();
    enqueue(
        [categories](State& state) {
            *categories = state.categories;
            return false;
        },
        [categories, completion = std::move(completion)](const std::optional<std::string>&) {
            // After a failure the completion gets an empty set.
            completion(std::move(*categories));
        });
}

void UserNotificationCenter::add(NotificationRequest request,
                                 std::function<void(std::optional<std::string> error)> completion) {
    auto refusal = std::make_shared<std::optional<std::string>>();
    {
        // The hook is read when add is called, not when the operation runs.
        std::lock_guard guard(hookLock_);
        *refusal = addFailure_;
    }
    const double interval = request.trigger.timeInterval;
    // NaN, infinities, 0 and negative intervals are refused.
    if (!*refusal && (!std::isfinite(interval) || interval <= 0)) {
        *refusal = "The time interval must be greater than 0.";
    }
    // Example: a repeating trigger of 30 seconds is refused, while a one-shot trigger of 30
    // seconds is accepted.
    if (!*refusal && request.trigger.repeats && interval < 60) {
        *refusal = "A repeating time interval must be at least 60 seconds.";
    }
    enqueue(
        [refusal, request = std::move(request)](State& state) {
            // A refused add still goes through the queue so its completion keeps its place in
            // order, but it changes nothing.
            if (*refusal) return false;
            eraseIdentifiers(state.pending, {request.identifier});
            // The fire date counts from when the operation runs, so while answers are held the
            // delay starts at release.
            state.pending.push_back({request, Clock::now().addingTimeInterval(request.trigger.timeInterval)});
            return true;
        },
        [refusal, completion = std::move(completion)](const std::optional<std::string>& failure) {
            // A refusal takes precedence over the batch's failure.
            if (completion) completion(*refusal ? *refusal : failure);
        });
}

void UserNotificationCenter::getPendingNotificationRequests(
    std::function<void(std::vector<NotificationRequest>)> completion) {
    auto requests = std::make_shared<std::vector<NotificationRequest>>();
    enqueue(
        [requests](State& state) {
            // Only the requests are handed on; their fire dates are dropped.
            for (const auto& entry : state.pending) requests->push_back(entry.request);
            return false;
        },
        [requests, completion = std::move(completion)](const std::optional<std::string>&) {
            completion(std::move(*requests));
        });
}

void UserNotificationCenter::getDeliveredNotifications(
    std::function<void(std::vector<DeliveredNotification>)> completion) {
    auto delivered = std::make_shared<std::vector<DeliveredNotification>>();
    enqueue(
        [delivered](State& state) {
            *delivered = state.delivered;
            return false;
        },
        [delivered, completion = std::move(completion)](const std::optional<std::string>&) {
            completion(std::move(*delivered));
        });
}

void UserNotificationCenter::removePendingNotificationRequests(std::vector<std::string> identifiers) {
    enqueue(
        [identifiers = std::move(identifiers)](State& state) {
            // Always reports a change, so the file is rewritten even when no identifier matched.
            eraseIdentifiers(state.pending, identifiers);
            return true;
        },
        {});
}

void UserNotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers) {
    enqueue(
        [identifiers = std::move(identifiers)](State& state) {
            eraseIdentifiers(state.delivered, identifiers);
            return true;
        },
        {});
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    enqueue(
        [](State& state) {
            state.pending.clear();
            return true;
        },
        {});
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    enqueue(
        [](State& state) {
            state.delivered.clear();
            return true;
        },
        {});
}

void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    // Runs on the queue, after any work already submitted, and returns once the write is done; it
    // bypasses operations_ and the hold.
    queue_.sync([this, status] {
        mutate([status](State& state) {
            state.authorizationStatus = status;
            return true;
        });
    });
}

void UserNotificationCenter::setAuthorizationAnswer(bool granted) {
    queue_.sync([this, granted] {
        mutate([granted](State& state) {
            state.authorizationAnswer = granted;
            return true;
        });
    });
}

void UserNotificationCenter::failAddsForTesting(std::optional<std::string> message) {
    std::lock_guard guard(hookLock_);
    // add reads this value at call time, under hookLock_.
    addFailure_ = std::move(message);
}

void UserNotificationCenter::holdAnswersForTesting(bool hold) {
    {
        std::lock_guard guard(hookLock_);
        holdingAnswers_ = hold;
    }
    // Runs submitted while the hold was on returned early, so this run drains what they left.
    if (!hold) submit([this] { runOperations(); });
}

void UserNotificationCenter::submit(std::function<void()> work) {
    // Counted before the work is queued, so waitUntilIdle cannot read 0 while the work is still
    // waiting.
    outstanding_.fetch_add(1);
    queue_.async([this, work = std::move(work)] {
        // The count drops in a destructor, so it is decremented even when the work throws.
        struct Finished {
            std::atomic<int>& count;
            ~Finished() { count.fetch_sub(1); }
        } finished{outstanding_};
        work();
    });
}

void UserNotificationCenter::waitUntilIdle() {
    // Work that runs may submit more (a completion asking the centre again) before it
    // counts as done, so the count reaches 0 only when nothing is left.
    do {
        // An empty synchronous block returns only after everything ahead of it on the queue has
        // run.
        queue_.sync([] {});
    } while (outstanding_.load() > 0);
}

// Builds the same shape as State::encode but without authorizationAnswer; pretty output is
// indented by 2 spaces.
std::string UserNotificationCenter::snapshotJSON(const Snapshot& snapshot, bool pretty) {
    Json json = Json::object();
    json["authorizationStatus"] = std::string(toString(snapshot.authorizationStatus));
    Json categories = Json::array();
    for (const auto& category : snapshot.categories) categories.push_back(category.identifier);
    json["categories"] = std::move(categories);
    encodeEntries(json, snapshot.pending, snapshot.delivered);
    return dumped(json, pretty ? 2 : -1);
}

} // namespace brinkvault::platform
