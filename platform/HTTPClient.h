#pragma once
// HTTP GET of one URL, standing in for the platform's URL session: the final status
// code and the whole body. The curl client speaks HTTPS only (plain HTTP only to the
// loopback interface), checks certificates, bounds connecting and the whole exchange
// in time, follows at most a few redirects, and refuses bodies above a size cap.
// A client may be shared by several threads; each get() is independent.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Data.h"
#include "platform/Error.h"
#include "platform/URL.h"

namespace brinkvault::platform {

struct HTTPResponse {
    int statusCode = 0;
    Data body;
};

// A transport failure: no response was received, or the response was refused.
class HTTPClientError : public Error {
public:
    enum class Kind {
        unsupportedURL,         // not HTTPS (or plain HTTP beyond loopback), or no host
        cannotConnect,          // name resolution or connection failed
        timedOut,
        secureConnectionFailed, // TLS handshake or certificate check failed
        tooManyRedirects,
        responseTooLarge,       // the body passed the client's size cap
        networkFailure,         // anything else on the way
    };

    HTTPClientError(Kind kind, const std::string& description) : Error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The URL's text without what must never be stored or shown: the user name, the
// password, the query values (names stay) and the fragment.
std::string redactedURLText(const URL& url);

// True for the URLs a client will fetch: "https" with a host, or "http" to
// 127.0.0.0/8, [::1] or "localhost".
bool isPermittedHTTPURL(const URL& url);

// Test hook, process-wide: the next load of the HTTP library fails as a failed dlopen
// does (the library is loaded by the first request, and by the next one after a load
// that failed). pendingHTTPLibraryLoadFaultsForTesting() is 1 until that load was tried.
void failNextHTTPLibraryLoadForTesting();
int pendingHTTPLibraryLoadFaultsForTesting();

class HTTPClient {
public:
    virtual ~HTTPClient() = default;

    // The response to a GET of `url` (after redirects), whatever its status.
    // Throws HTTPClientError.
    virtual HTTPResponse get(const URL& url) = 0;
};

class CurlHTTPClient final : public HTTPClient {
public:
    struct Options {
        std::chrono::milliseconds connectTimeout{10'000};
        // Bounds the whole exchange, redirects included.
        std::chrono::milliseconds totalTimeout{60'000};
        int maximumRedirects = 3;
        std::uint64_t maximumBodyBytes = 32ull * 1024 * 1024;
    };

    CurlHTTPClient();
    explicit CurlHTTPClient(Options options);

    HTTPResponse get(const URL& url) override;

private:
    Options options_;
};

} // namespace brinkvault::platform
