#include "platform/URL.h"

#include <cstdint>
#include <limits>

#include "platform/UnicodeScalar.h"

namespace brinkvault::platform {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
bool isPathCharacter(char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@'; }

// What each part may hold unescaped when read.
bool readableInUserInfo(char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; }
bool readableInHost(char c) { return isUnreserved(c) || isSubDelimiter(c); }
bool readableInPath(char c) { return isPathCharacter(c) || c == '/'; }
bool readableInQuery(char c) { return isPathCharacter(c) || c == '/' || c == '?'; }

// What each part keeps unescaped when written from plain text, as the platform's
// URL components do: a user or password never holds ":" or "@", a path never ";",
// a query item never the "&", "=" and "+" that would change how it reads back.
bool writableInUserInfo(char c) { return isUnreserved(c) || isSubDelimiter(c); }
bool writableInHost(char c) { return isUnreserved(c) || isSubDelimiter(c); }
bool writableInPath(char c) { return isUnreserved(c) || (isSubDelimiter(c) && c != ';') || c == ':' || c == '@' || c == '/'; }
bool writableInQueryItem(char c) {
    return isUnreserved(c) || c == '!' || c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' || c == ',' ||
           c == ';' || c == ':' || c == '@' || c == '/' || c == '?';
}
bool writableInFragment(char c) { return readableInQuery(c); }

std::string percentEncoded(std::string_view text, bool (*allowed)(char)) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (allowed(c)) {
            encoded.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// Decodes "%XX" escapes. The text was checked when it was read or written
// encoded, so every escape is whole; a text that does not decode to UTF-8 gives none.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size() && isHexDigit(text[index + 1]) &&
            isHexDigit(text[index + 2])) {
            decoded.push_back(static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2])));
            index += 2;
        } else {
            decoded.push_back(text[index]);
        }
    }
    if (!isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

// True when every character is allowed or part of a whole "%XX" escape, and the
// whole decodes to UTF-8.
bool isWellEncoded(std::string_view text, bool (*allowed)(char)) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            if (index + 2 >= text.size() || !isHexDigit(text[index + 1]) || !isHexDigit(text[index + 2])) return false;
            index += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return percentDecoded(text).has_value();
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (const char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// "[…]": an IPv6 address or a future literal, kept exactly as written.
bool isIPLiteral(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    const auto inside = host.substr(1, host.size() - 2);
    for (const char c : inside) {
        if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':') return false;
    }
    return true;
}

std::optional<int> parsePort(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    long long value = 0;
    for (const char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max()) return std::nullopt;
    }
    return static_cast<int>(value);
}

std::vector<URLQueryItem> splitQuery(std::string_view query) {
    std::vector<URLQueryItem> items;
    if (query.empty()) return items;
    std::size_t start = 0;
    while (true) {
        const auto end = query.find('&', start);
        const auto itemText = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = itemText.find('=');
        URLQueryItem item;
        item.name = percentDecoded(itemText.substr(0, equals)).value_or(std::string());
        if (equals != std::string_view::npos) item.value = percentDecoded(itemText.substr(equals + 1)).value_or(std::string());
        items.push_back(std::move(item));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

bool queryItemsDecode(std::string_view query) {
    std::size_t start = 0;
    while (true) {
        const auto end = query.find('&', start);
        const auto itemText = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = itemText.find('=');
        if (!percentDecoded(itemText.substr(0, equals))) return false;
        if (equals != std::string_view::npos && !percentDecoded(itemText.substr(equals + 1))) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::optional<std::string> decodedOptional(const std::optional<std::string>& encoded) {
    if (!encoded) return std::nullopt;
    return percentDecoded(*encoded).value_or(std::string());
}

// Splits "user:password@host:port" into the parts; false when any is malformed.
bool parseAuthority(std::string_view authority, std::optional<std::string>& user,
                    std::optional<std::string>& password, std::optional<std::string>& host, std::optional<int>& port) {
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        if (!isWellEncoded(userInfo, readableInUserInfo)) return false;
        const auto colon = userInfo.find(':');
        user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) password = std::string(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view hostText = authority;
    std::optional<std::string_view> portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        hostText = authority.substr(0, close + 1);
        if (!isIPLiteral(hostText)) return false;
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            hostText = authority.substr(0, colon);
            portText = authority.substr(colon + 1);
        }
        if (!isWellEncoded(hostText, readableInHost)) return false;
    }
    host = std::string(hostText);
    // "host:" with nothing after the colon is allowed and means no port.
    if (portText && !portText->empty()) {
        port = parsePort(*portText);
        if (!port) return false;
    }
    return true;
}

} // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URLComponents components;
    std::string_view rest = text;

    // Scheme: the text before the first ":" that comes before any "/", "?" or "#".
    const auto schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':') {
        const auto scheme = rest.substr(0, schemeEnd);
        // A relative reference cannot start with a segment holding ":".
        if (!isValidScheme(scheme)) return std::nullopt;
        components.scheme_ = std::string(scheme);
        rest = rest.substr(schemeEnd + 1);
    }

    const auto fragmentStart = rest.find('#');
    if (fragmentStart != std::string_view::npos) {
        const auto fragment = rest.substr(fragmentStart + 1);
        if (!isWellEncoded(fragment, readableInQuery)) return std::nullopt;
        components.fragment_ = std::string(fragment);
        rest = rest.substr(0, fragmentStart);
    }

    const auto queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        const auto query = rest.substr(queryStart + 1);
        if (!isWellEncoded(query, readableInQuery) || !queryItemsDecode(query)) return std::nullopt;
        components.query_ = std::string(query);
        rest = rest.substr(0, queryStart);
    }

    if (rest.substr(0, 2) == "//") {
        const auto authorityEnd = rest.find('/', 2);
        const auto authority = rest.substr(2, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                                      : authorityEnd - 2);
        if (!parseAuthority(authority, components.user_, components.password_, components.host_,
                            components.port_)) {
            return std::nullopt;
        }
        rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    }

    if (!isWellEncoded(rest, readableInPath)) return std::nullopt;
    components.path_ = std::string(rest);
    return components;
}

std::optional<std::string> URLComponents::user() const { return decodedOptional(user_); }

void URLComponents::setUser(const std::optional<std::string>& user) {
    user_ = user ? std::optional(percentEncoded(*user, writableInUserInfo)) : std::nullopt;
}

std::optional<std::string> URLComponents::password() const { return decodedOptional(password_); }

void URLComponents::setPassword(const std::optional<std::string>& password) {
    password_ = password ? std::optional(percentEncoded(*password, writableInUserInfo)) : std::nullopt;
}

std::optional<std::string> URLComponents::host() const { return decodedOptional(host_); }

void URLComponents::setHost(const std::optional<std::string>& host) {
    if (!host) {
        host_.reset();
    } else if (isIPLiteral(*host)) {
        host_ = *host;
    } else {
        host_ = percentEncoded(*host, writableInHost);
    }
}

std::string URLComponents::path() const { return percentDecoded(path_).value_or(std::string()); }

void URLComponents::setPath(std::string_view path) { path_ = percentEncoded(path, writableInPath); }

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_) return std::nullopt;
    return splitQuery(*query_);
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string query;
    bool first = true;
    for (const auto& item : *items) {
        if (!first) query.push_back('&');
        first = false;
        query += percentEncoded(item.name, writableInQueryItem);
        if (item.value) {
            query.push_back('=');
            query += percentEncoded(*item.value, writableInQueryItem);
        }
    }
    query_ = std::move(query);
}

std::optional<std::string> URLComponents::fragment() const { return decodedOptional(fragment_); }

void URLComponents::setFragment(const std::optional<std::string>& fragment) {
    fragment_ = fragment ? std::optional(percentEncoded(*fragment, writableInFragment)) : std::nullopt;
}

std::optional<std::string> URLComponents::string() const {
    std::string text;
    if (scheme_) {
        if (!isValidScheme(*scheme_)) return std::nullopt;
        text += *scheme_ + ":";
    }
    const bool hasAuthority = host_ || user_ || password_ || port_;
    if (hasAuthority) {
        if (!path_.empty() && path_.front() != '/') return std::nullopt;
        text += "//";
        if (user_ || password_) {
            text += user_.value_or(std::string());
            if (password_) text += ":" + *password_;
            text += "@";
        }
        text += host_.value_or(std::string());
        if (port_) {
            if (*port_ < 0) return std::nullopt;
            text += ":" + std::to_string(*port_);
        }
    } else {
        // Without a host, "//" would read back as one.
        if (path_.substr(0, 2) == "//") return std::nullopt;
        // Without a scheme either, a ":" in the first segment would read as a scheme.
        if (!scheme_ && path_.substr(0, path_.find('/')).find(':') != std::string::npos) return std::nullopt;
    }
    text += path_;
    if (query_) text += "?" + *query_;
    if (fragment_) text += "#" + *fragment_;
    return text;
}

std::optional<URL> URLComponents::url() const {
    const auto text = string();
    if (!text) return std::nullopt;
    return URL::fromString(*text);
}

std::optional<URL> URL::fromString(std::string_view text) {
    auto components = URLComponents::parse(text);
    if (!components || !components->scheme()) return std::nullopt;
    return URL(std::string(text), std::move(*components));
}

} // namespace brinkvault::platform
