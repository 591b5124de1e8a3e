#pragma once
// This installation's notify device key ("ios_" or "mac_" and 32 lower-case hexadecimal
// digits), made once per platform and kept in the caller's user-defaults store under
// "quota.notify.device_key." + "iOS" or "macOS". A small value; any thread may use it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace brinkvault {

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
    // threads racing for the first key all get the same one. Throws platform::FileError when
    // the defaults cannot be read or a new key cannot be stored: the stored key is never
    // taken for absent and replaced, nor a key not stored stored later over another's.
    std::string currentDeviceKey() const;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    Platform platform() const { return platform_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    Platform platform_;
};

} // namespace brinkvault
