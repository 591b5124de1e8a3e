#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/HTTPClient.h"
#include "support/FreshProcess.h"

namespace http_client_tests {

using namespace brinkvault::platform;

// A one-thread HTTP server on 127.0.0.1 with an ephemeral port. It answers one
// connection at a time with the raw response its handler gives for the request path,
// then closes the connection. Every wait is bounded, and the destructor stops it.
class LoopbackHTTPServer {
public:
    using Handler = std::function<std::string(const std::string& path)>;

    explicit LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("cannot listen on the loopback interface");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHTTPServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            const timeval limit{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0) break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            const auto pathStart = request.find(' ');
            const auto pathEnd = request.find(' ', pathStart + 1);
            if (pathStart != std::string::npos && pathEnd != std::string::npos) {
                const std::string response = handler_(request.substr(pathStart + 1, pathEnd - pathStart - 1));
                std::size_t sent = 0;
                while (sent < response.size()) {
                    const ssize_t count = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                    if (count <= 0) break;
                    sent += static_cast<std::size_t>(count);
                }
            }
            ::close(connection);
        }
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string reply(int status, const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

URL url(const std::string& text) { return *URL::fromString(text); }

HTTPClientError::Kind failureKind(HTTPClient& client, const std::string& text) {
    try {
        client.get(url(text));
    } catch (const HTTPClientError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error for " << text;
    return HTTPClientError::Kind::networkFailure;
}

TEST(HTTPClientTests, PermittedURLs) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://example.com/catalog.json", true},
        {"HTTPS://example.com/", true},
        {"http://example.com/catalog.json", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.1.2.3/x", true},
        {"http://127.0.0.1.example.com/x", false},
        {"http://128.0.0.1/x", false},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"ftp://example.com/x", false},
        {"file:///etc/passwd", false},
        {"https:relative", false},
    };
    for (const auto& [text, permitted] : cases) {
        EXPECT_EQ(isPermittedHTTPURL(url(text)), permitted) << text;
    }
}

TEST(HTTPClientTests, RedactedURLText) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://example.com/a/catalog.json", "https://example.com/a/catalog.json"},
        {"https://user:pass@example.com:8443/p?token=abc&v=2#part", "https://example.com:8443/p?token&v"},
        {"https://user@example.com/p?flag", "https://example.com/p?flag"},
    };
    for (const auto& [text, redacted] : cases) {
        EXPECT_EQ(redactedURLText(url(text)), redacted) << text;
    }
}

TEST(HTTPClientTests, LoopbackExchanges) {
    const std::string large(4096, 'x');
    LoopbackHTTPServer server([&](const std::string& path) -> std::string {
        if (path == "/ok") return reply(200, "{\"version\":1}");
        if (path == "/not-modified") return "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n";
        if (path == "/moved") return reply(302, "", "Location: /ok\r\n");
        if (path == "/loop") return reply(302, "", "Location: /loop\r\n");
        if (path == "/away") return reply(301, "", "Location: http://example.com/ok\r\n");
        if (path == "/large") return reply(200, large);
        // No length announced: the cap must hold while the body streams in.
        if (path == "/large-unannounced") return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large;
        return reply(404, "missing");
    });
    CurlHTTPClient::Options options;
    options.connectTimeout = std::chrono::milliseconds(5000);
    options.totalTimeout = std::chrono::milliseconds(10000);
    options.maximumBodyBytes = 1024;
    CurlHTTPClient client(options);

    const HTTPResponse ok = client.get(url(server.url("/ok")));
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_EQ(stringFromData(ok.body), "{\"version\":1}");

    EXPECT_EQ(client.get(url(server.url("/not-modified"))).statusCode, 304);
    EXPECT_EQ(client.get(url(server.url("/nowhere"))).statusCode, 404);

    const HTTPResponse moved = client.get(url(server.url("/moved")));
    EXPECT_EQ(moved.statusCode, 200);
    EXPECT_EQ(stringFromData(moved.body), "{\"version\":1}");

    EXPECT_EQ(failureKind(client, server.url("/loop")), HTTPClientError::Kind::tooManyRedirects);
    EXPECT_EQ(failureKind(client, server.url("/away")), HTTPClientError::Kind::unsupportedURL);
    EXPECT_EQ(failureKind(client, server.url("/large")), HTTPClientError::Kind::responseTooLarge);
    EXPECT_EQ(failureKind(client, server.url("/large-unannounced")), HTTPClientError::Kind::responseTooLarge);
}

TEST(HTTPClientTests, RefusedBeforeConnecting) {
    CurlHTTPClient client;
    EXPECT_EQ(failureKind(client, "http://example.com/catalog.json"), HTTPClientError::Kind::unsupportedURL);
    EXPECT_EQ(failureKind(client, "ftp://example.com/catalog.json"), HTTPClientError::Kind::unsupportedURL);
    try {
        client.get(url("http://user:secret@example.com/c.json?key=value"));
        ADD_FAILURE() << "plain HTTP to another host was fetched";
    } catch (const HTTPClientError& error) {
        EXPECT_EQ(error.description().find("secret"), std::string::npos);
        EXPECT_EQ(error.description().find("value"), std::string::npos);
    }
}

// In a process that has not loaded the HTTP library yet: the first load fails while
// four threads make their first request at once, then one more request is made. Prints
// how many of the four were answered, how many failed to load the library, whether the
// fault was used, and the status and body of the last request.
const brinkvault::testsupport::FreshProcessRole firstLibraryLoadFails(
    "HTTPClientTests.firstLibraryLoadFails", [](const std::vector<std::string>&) {
        LoopbackHTTPServer server([](const std::string&) { return reply(200, "{\"version\":1}"); });
        CurlHTTPClient::Options options;
        options.connectTimeout = std::chrono::milliseconds(5000);
        options.totalTimeout = std::chrono::milliseconds(10000);
        CurlHTTPClient client(options);

        failNextHTTPLibraryLoadForTesting();
        std::atomic<int> answered{0};
        std::atomic<int> notLoaded{0};
        std::atomic<bool> start{false};
        std::vector<std::thread> threads;
        for (int index = 0; index < 4; ++index) {
            threads.emplace_back([&] {
                while (!start.load()) std::this_thread::yield();
                try {
                    if (client.get(url(server.url("/ok"))).statusCode == 200) ++answered;
                } catch (const HTTPClientError& error) {
                    if (error.description().starts_with("Cannot load ")) ++notLoaded;
                }
            });
        }
        start = true;
        for (auto& thread : threads) thread.join();
        std::cout << "answered " << answered << ", not loaded " << notLoaded << std::endl;
        std::cout << "faults left " << pendingHTTPLibraryLoadFaultsForTesting() << std::endl;

        std::string last;
        try {
            const HTTPResponse response = client.get(url(server.url("/ok")));
            last = std::to_string(response.statusCode) + " " + stringFromData(response.body);
        } catch (const HTTPClientError& error) {
            last = error.description();
        }
        std::cout << last << std::endl;
        return 0;
    });

TEST(HTTPClientTests, ALibraryLoadThatFailedIsTriedAgainByTheNextRequest) {
    brinkvault::testsupport::FreshProcess process(firstLibraryLoadFails, {}, 60);
    // One request saw the failed load; the others, waiting for it, loaded the library.
    EXPECT_EQ(process.readLine(), "answered 3, not loaded 1");
    EXPECT_EQ(process.readLine(), "faults left 0");
    EXPECT_EQ(process.readLine(), "200 {\"version\":1}");
    EXPECT_EQ(process.wait(), 0);
}

TEST(HTTPClientTests, ClosedPortIsAConnectionFailure) {
    int closedPort = 0;
    {
        LoopbackHTTPServer server([](const std::string&) { return std::string(); });
        closedPort = server.port();
    }
    CurlHTTPClient client;
    EXPECT_EQ(failureKind(client, "http://127.0.0.1:" + std::to_string(closedPort) + "/x"),
              HTTPClientError::Kind::cannotConnect);
}

}  // namespace http_client_tests
