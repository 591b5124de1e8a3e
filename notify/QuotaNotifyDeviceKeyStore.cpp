#include "notify/QuotaNotifyDeviceKeyStore.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/Crypto.h"
#include "platform/PropertyListValue.h"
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
    const auto storedKey = [](const std::optional<std::string>& stored) -> std::optional<std::string> {
        if (!stored) return std::nullopt;
        std::string trimmedKey = platform::trimmed(*stored);
        if (trimmedKey.empty()) return std::nullopt;
        return trimmedKey;
    };
    std::lock_guard guard(notify_device_key_store::deviceKeyLock());
    if (auto stored = storedKey(defaults_->string(defaultsKey))) return std::move(*stored);

    // None as far as that read shows, which may have failed: the key is made from the
    // suite as read under its lock, so a key that is stored after all is kept and a suite
    // that cannot be read makes nothing (a new key would replace the device's own later).
    std::string key;
    const bool settled = defaults_->updateOrDiscard([&](platform::PropertyListDictionary& contents) {
        if (const auto found = contents.find(defaultsKey); found != contents.end()) {
            if (auto stored = storedKey(platform::UserDefaults::stringOf(found->second))) {
                key = std::move(*stored);
                return;
            }
        }
        key = platform_ == Platform::iOS ? "ios_" : "mac_";
        for (const char character : platform::randomUUID()) {
            if (character != '-') key += character;
        }
        key = platform::lowercased(key);
        contents.insert_or_assign(defaultsKey, platform::PropertyListValue(key));
    });
    if (!settled) {
        throw QuotaNotifyDeviceKeyStoreError("No notify device key: the user defaults (" +
                                             defaults_->filePath().string() +
                                             ") could not be read or written, and nothing was stored.");
    }
    return key;
}

} // namespace brinkvault
