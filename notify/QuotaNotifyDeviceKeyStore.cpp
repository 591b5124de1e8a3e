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
    if (const auto stored = defaults_->string(defaultsKey)) {
        std::string trimmedKey = platform::trimmed(*stored);
        if (!trimmedKey.empty()) return trimmedKey;
    }
    std::string key = platform_ == Platform::iOS ? "ios_" : "mac_";
    for (const char character : platform::randomUUID()) {
        if (character != '-') key += character;
    }
    key = platform::lowercased(key);
    defaults_->set(platform::PropertyListValue(key), defaultsKey);
    return key;
}

} // namespace brinkvault
