#pragma once
// This device's own pairing token, a bearer secret kept in the user-defaults object its
// creator hands over ("quota.cross_account.current_pairing_token"). A plain value.
// Tokens are 32 lower-case hexadecimal digits (a random UUID without hyphens).

#include <memory>
#include <optional>
#include <string>

#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

struct QuotaPairingTokenStore {
    static constexpr const char* tokenKey = "quota.cross_account.current_pairing_token";

    // Must not be null.
    std::shared_ptr<platform::UserDefaults> defaults;

    // The stored token trimmed; none when absent or blank.
    std::optional<std::string> storedToken() const;
    // The same, from contents of the defaults already read.
    static std::optional<std::string> tokenIn(const platform::PropertyListDictionary& contents);
    // storedToken(), or a new token that is stored and returned. Throws platform::FileError
    // when the defaults cannot be read or the new token cannot be stored: the stored token
    // is never taken for absent and replaced, and one not stored is never stored later
    // over the token another process made meanwhile (every peer holding it would be cut off).
    std::string currentToken() const;
    // Always a new token, stored in place of the old one.
    std::string rotateToken() const;
    // Removes the stored token in one read-modify-write under the defaults' lock. Never
    // throws; false when the lock, the read or the write failed: the token is then still
    // stored, and nothing is kept to be removed later (a process that exits at once would
    // lose it while the token stayed).
    bool clearToken() const;

    static std::string makeToken();
};

} // namespace brinkvault
