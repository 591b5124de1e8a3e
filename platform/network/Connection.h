#pragma once
// A network connection to a host and port as the platform's connection objects offer it:
// started on a queue, it reports its states through a handler on that queue, and cancel()
// ends it with one last `cancelled`. ConnectionFactory is the seam through which callers
// make connections, so tests can script the states a connection goes through.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ConcurrentQueue.h"

namespace brinkvault::platform::network {

// Why a connection waits or failed; the text is for logs only.
struct ConnectionError {
    enum class Code { refused, unreachable, unresolved, timedOut, other };
    Code code = Code::other;
    std::string message;
};

struct ConnectionState {
    enum class Kind { setup, preparing, ready, waiting, failed, cancelled };
    Kind kind = Kind::setup;
    // Set for `waiting` and `failed`.
    std::optional<ConnectionError> error;

    static ConnectionState ready() { return {Kind::ready, std::nullopt}; }
    static ConnectionState waiting(ConnectionError error) { return {Kind::waiting, std::move(error)}; }
    static ConnectionState failed(ConnectionError error) { return {Kind::failed, std::move(error)}; }
    static ConnectionState cancelled() { return {Kind::cancelled, std::nullopt}; }
};

// A port a connection can be made to. Port 0 names no service and is refused.
class EndpointPort {
public:
    static std::optional<EndpointPort> fromRawValue(std::uint16_t rawValue) {
        if (rawValue == 0) return std::nullopt;
        return EndpointPort(rawValue);
    }
    std::uint16_t rawValue() const { return rawValue_; }

private:
    explicit EndpointPort(std::uint16_t rawValue) : rawValue_(rawValue) {}
    std::uint16_t rawValue_;
};

struct TCPOptions {
    // Whole seconds the handshake (name lookup included) may take before the connection fails.
    std::int64_t connectionTimeoutSeconds = 0; // 0: no limit of its own
    bool noDelay = false;
};

struct ConnectionParameters {
    // No value: a transport without TCP settings.
    std::optional<TCPOptions> tcp;

    static ConnectionParameters tcpDefaults() { return {TCPOptions{}}; }
};

// Thread safety: every member may be called from any thread. The handler runs on the
// queue given to start(), one state at a time, in the order the states happened.
class Connection {
public:
    using StateUpdateHandler = std::function<void(const ConnectionState&)>;

    virtual ~Connection() = default;

    // Set before start(); states reached earlier are not replayed.
    virtual void setStateUpdateHandler(StateUpdateHandler handler) = 0;
    // Begins name lookup and the handshake. Call once.
    virtual void start(ConcurrentQueue& queue) = 0;
    // Closes the connection; the handler then sees `cancelled`, once, and nothing after it.
    virtual void cancel() = 0;
};

class ConnectionFactory {
public:
    virtual ~ConnectionFactory() = default;

    // `host` is an address literal or a name, as given.
    virtual std::shared_ptr<Connection> makeConnection(const std::string& host, EndpointPort port,
                                                       const ConnectionParameters& parameters) = 0;

    // TCP over the system's sockets.
    static ConnectionFactory& system();
};

} // namespace brinkvault::platform::network
