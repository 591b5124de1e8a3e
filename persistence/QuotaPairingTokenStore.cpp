#include "persistence/QuotaPairingTokenStore.h"

#include <algorithm>

#include "platform/Crypto.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

std::optional<std::string> usableToken(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    std::string token = platform::trimmed(*stored);
    if (token.empty()) return std::nullopt;
    return token;
}

} // namespace

std::optional<std::string> QuotaPairingTokenStore::storedToken() const {
    return usableToken(defaults->string(tokenKey));
}

std::optional<std::string> QuotaPairingTokenStore::tokenIn(const platform::PropertyListDictionary& contents) {
    const auto found = contents.find(tokenKey);
    if (found == contents.end()) return std::nullopt;
    return usableToken(platform::UserDefaults::stringOf(found->second));
}

std::string QuotaPairingTokenStore::currentToken() const {
    // Checked and made in one step under the suite's lock; a suite that cannot be read, or
    // a token that cannot be stored, throws rather than have a new token replace the one
    // every peer holds.
    const auto trimmedText = [](const platform::PropertyListValue& value) {
        return platform::trimmed(platform::UserDefaults::stringOf(value).value_or(std::string()));
    };
    const auto token = defaults->storedOrCreated(
        tokenKey, [&](const platform::PropertyListValue& value) { return !trimmedText(value).empty(); },
        [] { return platform::PropertyListValue(makeToken()); });
    return trimmedText(token);
}

std::string QuotaPairingTokenStore::rotateToken() const {
    const std::string token = makeToken();
    defaults->set(platform::PropertyListValue(token), tokenKey);
    return token;
}

bool QuotaPairingTokenStore::clearToken() const {
    return defaults->update([](platform::PropertyListDictionary& contents) { contents.erase(tokenKey); });
}

std::string QuotaPairingTokenStore::makeToken() {
    std::string token = platform::lowercased(platform::randomUUID());
    std::erase(token, '-');
    return token;
}

} // namespace brinkvault
