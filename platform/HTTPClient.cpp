#include "platform/HTTPClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace brinkvault::platform {
namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string asciiLowercased(std::string text) {
    // Schemes and host names compared here are ASCII by definition.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool isLoopbackHost(std::string host) {
    host = asciiLowercased(std::move(host));
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 in dotted-quad form only.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) {
                return c >= '0' && c <= '9';
            }) || std::stoi(part) > 255) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct TransferState {
    Data body;
    std::uint64_t limit = 0;
    bool exceededLimit = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* state = static_cast<TransferState*>(context);
    const std::size_t length = size * count;
    if (state->body.size() + length > state->limit) {
        state->exceededLimit = true;
        return 0; // aborts the transfer
    }
    state->body.insert(state->body.end(), data, data + length);
    return length;
}

HTTPClientError transportError(CURLcode code, const char* detail, const URL& url) {
    using Kind = HTTPClientError::Kind;
    Kind kind = Kind::networkFailure;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: kind = Kind::timedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: kind = Kind::cannotConnect; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: kind = Kind::secureConnectionFailed; break;
    case CURLE_FILESIZE_EXCEEDED: kind = Kind::responseTooLarge; break;
    default: break;
    }
    std::string reason = detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
    return HTTPClientError(kind, "Request to " + redactedURLText(url) + " failed: " + reason);
}

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

std::string redactedURLText(const URL& url) {
    URLComponents components = url.components();
    components.setUser(std::nullopt);
    components.setPassword(std::nullopt);
    components.setFragment(std::nullopt);
    if (auto items = components.queryItems()) {
        for (auto& item : *items) item.value.reset();
        components.setQueryItems(items);
    }
    return components.string().value_or(std::string());
}

bool isPermittedHTTPURL(const URL& url) {
    const std::string scheme = asciiLowercased(url.scheme());
    const auto host = url.percentEncodedHost();
    if (!host || host->empty()) return false;
    if (scheme == "https") return true;
    return scheme == "http" && isLoopbackHost(*host);
}

CurlHTTPClient::CurlHTTPClient() : CurlHTTPClient(Options{}) {}

CurlHTTPClient::CurlHTTPClient(Options options) : options_(options) { initializeCurlOnce(); }

HTTPResponse CurlHTTPClient::get(const URL& url) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options_.totalTimeout;

    URL current = url;
    for (int redirects = 0;; ++redirects) {
        if (!isPermittedHTTPURL(current)) {
            throw HTTPClientError(HTTPClientError::Kind::unsupportedURL,
                                  "Refusing to fetch " + redactedURLText(current) +
                                      ": only HTTPS (or HTTP to this machine) is allowed");
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            throw HTTPClientError(HTTPClientError::Kind::timedOut,
                                  "Request to " + redactedURLText(current) + " timed out");
        }

        std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
        if (!handle) throw HTTPClientError(HTTPClientError::Kind::networkFailure, "Cannot start an HTTP request");
        CURL* curl = handle.get();
        TransferState state;
        state.limit = options_.maximumBodyBytes;
        char errorBuffer[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(curl, CURLOPT_URL, current.absoluteString().c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one checked hop at a time.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(options_.connectTimeout, remaining).count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maximumBodyBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

        const CURLcode code = curl_easy_perform(curl);
        if (state.exceededLimit || code == CURLE_FILESIZE_EXCEEDED) {
            throw HTTPClientError(HTTPClientError::Kind::responseTooLarge,
                                  "Response from " + redactedURLText(current) + " is larger than " +
                                      std::to_string(options_.maximumBodyBytes) + " bytes");
        }
        if (code != CURLE_OK) throw transportError(code, errorBuffer, current);

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (isFollowedRedirect(status) && location != nullptr) {
            if (redirects >= options_.maximumRedirects) {
                throw HTTPClientError(HTTPClientError::Kind::tooManyRedirects,
                                      "Too many redirects from " + redactedURLText(url));
            }
            auto next = URL::fromString(location);
            if (!next) {
                throw HTTPClientError(HTTPClientError::Kind::unsupportedURL,
                                      "Redirect from " + redactedURLText(current) + " names no valid URL");
            }
            current = std::move(*next);
            continue;
        }
        return HTTPResponse{static_cast<int>(status), std::move(state.body)};
    }
}

} // namespace brinkvault::platform
