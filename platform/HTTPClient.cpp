#include "platform/HTTPClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace brinkvault::platform {
namespace {

// libcurl's ABI name since version 7.16.
constexpr const char* curlLibraryName = "libcurl.so.4";

// Armed by failNextHTTPLibraryLoadForTesting: the next load fails as a failed dlopen does.
std::atomic<int> pendingCurlLoadFaults{0};

// libcurl and the TLS, Kerberos and LDAP libraries it pulls in cost every process a few
// megabytes at start-up, yet most commands never fetch anything: the library is loaded
// the first time a request is made, and its few entry points are looked up then.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;

    // The loaded library; throws networkFailure when the library or one of its entry
    // points is missing. Only a load that succeeded is kept: a process lives for days,
    // and a load that failed for a passing reason (no descriptor left, no memory) is
    // tried again by the next request instead of failing every request until it exits.
    static const CurlLibrary& shared() {
        if (const CurlLibrary* library = published.load(std::memory_order_acquire)) return *library;
        // One load at a time: curl_global_init must not run twice at once.
        static std::mutex loading;
        std::lock_guard lock(loading);
        if (const CurlLibrary* library = published.load(std::memory_order_relaxed)) return *library;
        std::optional<CurlLibrary> loaded = load();
        if (!loaded) {
            throw HTTPClientError(HTTPClientError::Kind::networkFailure, std::string("Cannot load ") + curlLibraryName);
        }
        // Written once, under the lock, before it is published; never replaced.
        static CurlLibrary kept;
        kept = *loaded;
        published.store(&kept, std::memory_order_release);
        return kept;
    }

private:
    static inline std::atomic<const CurlLibrary*> published{nullptr};

    template <typename Function> static bool find(void* handle, const char* name, Function& function) {
        function = reinterpret_cast<Function>(::dlsym(handle, name));
        return function != nullptr;
    }

    static std::optional<CurlLibrary> load() {
        if (pendingCurlLoadFaults.exchange(0) > 0) return std::nullopt;
        void* handle = ::dlopen(curlLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return std::nullopt;
        CurlLibrary library;
        const bool complete = find(handle, "curl_global_init", library.globalInit) &&
                              find(handle, "curl_easy_init", library.easyInit) &&
                              find(handle, "curl_easy_cleanup", library.easyCleanup) &&
                              find(handle, "curl_easy_setopt", library.easySetopt) &&
                              find(handle, "curl_easy_perform", library.easyPerform) &&
                              find(handle, "curl_easy_getinfo", library.easyGetinfo) &&
                              find(handle, "curl_easy_strerror", library.easyStrerror);
        // The handle stays open for the life of the process, as a linked library would,
        // also after a failed attempt (closing a library whose initialisation may have
        // begun is not safe); a later dlopen of it only counts one more reference.
        if (!complete || library.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
        return library;
    }
};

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
        const std::string_view part = std::string_view(host).substr(start, end - start);
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Up to three digits and nothing else ("+1" and " 1" are no part of an address).
        if (part.empty() || part.size() > 3 || error != std::errc() || stop != part.data() + part.size() ||
            value > 255) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

// Holds the library the handle came from, so that ending a request never loads it.
struct CurlHandleDeleter {
    const CurlLibrary* library = nullptr;
    void operator()(CURL* handle) const { library->easyCleanup(handle); }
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

HTTPClientError transportError(const CurlLibrary& library, CURLcode code, const char* detail, const URL& url) {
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
    std::string reason = detail != nullptr && *detail != '\0' ? detail : library.easyStrerror(code);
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

CurlHTTPClient::CurlHTTPClient(Options options) : options_(options) {}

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

        const CurlLibrary& library = CurlLibrary::shared();
        std::unique_ptr<CURL, CurlHandleDeleter> handle(library.easyInit(), CurlHandleDeleter{&library});
        if (!handle) throw HTTPClientError(HTTPClientError::Kind::networkFailure, "Cannot start an HTTP request");
        CURL* curl = handle.get();
        TransferState state;
        state.limit = options_.maximumBodyBytes;
        char errorBuffer[CURL_ERROR_SIZE] = {};

        library.easySetopt(curl, CURLOPT_URL, current.absoluteString().c_str());
        library.easySetopt(curl, CURLOPT_HTTPGET, 1L);
        library.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one checked hop at a time.
        library.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        library.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        library.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        library.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
        library.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(options_.connectTimeout, remaining).count()));
        library.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        library.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maximumBodyBytes));
        library.easySetopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        library.easySetopt(curl, CURLOPT_WRITEDATA, &state);
        library.easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

        const CURLcode code = library.easyPerform(curl);
        if (state.exceededLimit || code == CURLE_FILESIZE_EXCEEDED) {
            throw HTTPClientError(HTTPClientError::Kind::responseTooLarge,
                                  "Response from " + redactedURLText(current) + " is larger than " +
                                      std::to_string(options_.maximumBodyBytes) + " bytes");
        }
        if (code != CURLE_OK) throw transportError(library, code, errorBuffer, current);

        long status = 0;
        library.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        library.easyGetinfo(curl, CURLINFO_REDIRECT_URL, &location);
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

void failNextHTTPLibraryLoadForTesting() { pendingCurlLoadFaults.store(1); }

int pendingHTTPLibraryLoadFaultsForTesting() { return pendingCurlLoadFaults.load(); }

} // namespace brinkvault::platform
