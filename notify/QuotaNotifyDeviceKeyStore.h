#pragma once
// This installation's notify device key ("ios_" or "mac_" and 32 lower-case hexadecimal
// digits), made once per platform and kept in the caller's user-defaults store under
// "quota.notify.device_key." + "iOS" or "macOS". A small value; any thread may use it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

// A key had to be made but the user defaults could not be read or written under their
// lock: nothing was made or stored.
class QuotaNotifyDeviceKeyStoreError : public Error {
public:
    using Error::Error;
};

class QuotaNotifyDeviceKeyStore {
public:
    enum class Platform { iOS, macOS };

    static std::string_view rawValue(Platform platform);
    // Exactly "iOS" or "macOS".
    static std::optional<Platform> platformFromRawValue(std::string_view text);

    QuotaNotifyDeviceKeyStore(std::shared_ptr<platform::UserDefaults> defaults, Platform platform)
        : defaults_(std::move(defaults)), platform_(platform) {}

    // The stored key, trimmed (the stored text is left as it is); a missing, blank or
    // non-text value is replaced by a new key. Calls of this process run one at a time, so
    // threads racing for the first key all get the same one. The new key is made from the
    // suite as read under its lock, and only there: when the suite cannot be read (or the
    // key not stored) this throws QuotaNotifyDeviceKeyStoreError and stores nothing, so a
    // stored key that one read missed is never replaced.
    std::string currentDeviceKey() const;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    Platform platform() const { return platform_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    Platform platform_;
};

} // namespace brinkvault
