#include "notify/QuotaNotifyDeviceKeyStore.h"

#include <mutex>

#include "platform/Crypto.h"
#include "platform/Text.h"

namespace brinkvault {

namespace notify_device_key_store {
namespace {

std::mutex& deviceKeyLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

} // namespace
} // namespace notify_device_key_store

std::string_view QuotaNotifyDeviceKeyStore::rawValue(Platform platform) {
    return platform == Platform::iOS ? "iOS" : "macOS";
}

std::optional<QuotaNotifyDeviceKeyStore::Platform> QuotaNotifyDeviceKeyStore::platformFromRawValue(std::string_view text) {
    if (text == "iOS") return Platform::iOS;
    if (text == "macOS") return Platform::macOS;
    return std::nullopt;
}

std::string QuotaNotifyDeviceKeyStore::currentDeviceKey() const {
    const std::string defaultsKey = "quota.notify.device_key." + std::string(rawValue(platform_));
    std::lock_guard guard(notify_device_key_store::deviceKeyLock());
    const auto trimmedText = [](const platform::PropertyListValue& value) {
        return platform::trimmed(platform::UserDefaults::stringOf(value).value_or(std::string()));
    };
    // Checked and made in one step under the suite's lock; a suite that cannot be read, or
    // a key that cannot be stored, throws rather than have a new key replace the one peers
    // address.
    const auto key = defaults_->storedOrCreated(
        defaultsKey, [&](const platform::PropertyListValue& value) { return !trimmedText(value).empty(); },
        [&] {
            std::string made = platform_ == Platform::iOS ? "ios_" : "mac_";
            for (const char character : platform::randomUUID()) {
                if (character != '-') made += character;
            }
            return platform::PropertyListValue(platform::lowercased(made));
        });
    return trimmedText(key);
}

} // namespace brinkvault
