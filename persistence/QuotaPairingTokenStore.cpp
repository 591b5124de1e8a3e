#include "persistence/QuotaPairingTokenStore.h"

#include <algorithm>

#include "platform/Crypto.h"
#include "platform/Text.h"

namespace brinkvault {

std::optional<std::string> QuotaPairingTokenStore::storedToken() const {
    const auto stored = defaults->string(tokenKey);
    if (!stored) return std::nullopt;
    std::string token = platform::trimmed(*stored);
    if (token.empty()) return std::nullopt;
    return token;
}

std::string QuotaPairingTokenStore::currentToken() const {
    if (auto token = storedToken()) return *token;
    return rotateToken();
}

std::string QuotaPairingTokenStore::rotateToken() const {
    const std::string token = makeToken();
    defaults->set(platform::PropertyListValue(token), tokenKey);
    return token;
}

void QuotaPairingTokenStore::clearToken() const { defaults->removeObject(tokenKey); }

std::string QuotaPairingTokenStore::makeToken() {
    std::string token = platform::lowercased(platform::randomUUID());
    std::erase(token, '-');
    return token;
}

} // namespace brinkvault
