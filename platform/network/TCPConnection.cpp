/*
 * Implements Connection over asio TCP: name lookup, then connect, both on one process-wide network
 * thread, with an optional timer racing them. The first outcome sets settled_, and later
 * completions are dropped. States are queued under mutex_ and handed to the caller's queue by one
 * drain task at a time, so the handler sees them serially and in order. cancel() may come at any
 * time: it closes the socket, resolver and timer on the network thread and ends the state stream
 * with a single `cancelled`.
 */
#include "platform/network/TCPConnection.h"

// ThreadSanitizer models no fences, and GCC refuses them under it; the handoffs asio fences
// around its handlers are also made under its scheduler's lock, which the sanitizer sees.
#if defined(__SANITIZE_THREAD__)
#define ASIO_DISABLE_FENCED_BLOCK
#endif
#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace brinkvault::platform::network {
namespace tcp_connection {
namespace {

// The process-wide network thread; made once and never torn down, so connections that
// outlive their owner can still finish their handlers at exit.
class NetworkThread {
public:
    // Members initialize in declaration order, so the context exists before the work guard refers
    // to it, and the thread starts last; the guard keeps run() from returning while no operations
    // are pending.
    NetworkThread() : workGuard_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    asio::io_context& context() { return context_; }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> workGuard_;
    std::thread thread_;
};

asio::io_context& networkContext() {
    // Allocated and never deleted, so the std::thread is never destroyed while joinable; that
    // would call std::terminate.
    static NetworkThread& shared = *new NetworkThread;
    return shared.context();
}

// A longer limit than any caller asks for; keeps the timer's arithmetic in range.
constexpr std::int64_t longestConnectionTimeoutSeconds = 7 * 24 * 60 * 60;

// Failures of name lookup (netdb or addrinfo categories, such as host not found) map to
// `unresolved`.
ConnectionError::Code codeOf(const std::error_code& error) {
    if (error == asio::error::connection_refused) return ConnectionError::Code::refused;
    if (error == asio::error::network_unreachable || error == asio::error::host_unreachable) {
        return ConnectionError::Code::unreachable;
    }
    if (error == asio::error::timed_out) return ConnectionError::Code::timedOut;
    if (error.category() == asio::error::get_netdb_category() ||
        error.category() == asio::error::get_addrinfo_category()) {
        return ConnectionError::Code::unresolved;
    }
    return ConnectionError::Code::other;
}

// Refused, unreachable and unresolved become `waiting`; a timeout and anything else become
// `failed`.
ConnectionState stateFor(const std::error_code& error) {
    ConnectionError connectionError{codeOf(error), error.message()};
    switch (connectionError.code) {
    case ConnectionError::Code::refused:
    case ConnectionError::Code::unreachable:
    case ConnectionError::Code::unresolved:
        return ConnectionState::waiting(std::move(connectionError));
    case ConnectionError::Code::timedOut:
    case ConnectionError::Code::other:
        break;
    }
    return ConnectionState::failed(std::move(connectionError));
}

// Socket, resolver and timer are touched only on the network thread; the handler, the
// queue and the states still to deliver are guarded by `mutex_`.
class TCPConnection final : public Connection, public std::enable_shared_from_this<TCPConnection> {
public:
    // Resolver, socket and timer are all bound to the single network context, so their handlers
    // run on that one thread.
    TCPConnection(std::string host, EndpointPort port, ConnectionParameters parameters)
        : host_(std::move(host)), port_(port), parameters_(std::move(parameters)),
          resolver_(networkContext()), socket_(networkContext()), timer_(networkContext()) {}

    void setStateUpdateHandler(StateUpdateHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // A second start, or a start after cancel, is ignored; the shared_from_this capture keeps the
    // object alive until begin runs.
    void start(ConcurrentQueue& queue) override {
        {
            std::lock_guard lock(mutex_);
            if (queue_ || cancelRequested_) return;
            queue_ = &queue;
        }
        asio::post(networkContext(), [self = shared_from_this()] { self->begin(); });
    }

    // Repeated cancels are ignored. A cancel before start delivers nothing, because deliver drops
    // states while queue_ is null.
    void cancel() override {
        {
            std::lock_guard lock(mutex_);
            if (cancelRequested_) return;
            cancelRequested_ = true;
        }
        asio::post(networkContext(), [self = shared_from_this()] {
            self->closeEverything();
            self->deliver(ConnectionState::cancelled());
        });
    }

private:
    void begin() {
        if (isCancelRequested()) return;
        // A timeout of 0 or less sets no timer.
        if (parameters_.tcp && parameters_.tcp->connectionTimeoutSeconds > 0) {
            const auto seconds = std::min(parameters_.tcp->connectionTimeoutSeconds, longestConnectionTimeoutSeconds);
            timer_.expires_after(std::chrono::seconds(seconds));
            timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
                // Cancelling the timer (from connected or closeEverything) completes it with
                // operation_aborted, which returns here.
                if (error || self->settled_) return;
                self->settle(asio::error::timed_out);
            });
        }
        // numeric_service tells the resolver the port text, e.g. "443", is a number, so no
        // service-name lookup takes place.
        resolver_.async_resolve(host_, std::to_string(port_.rawValue()), asio::ip::tcp::resolver::numeric_service,
                                [self = shared_from_this()](const std::error_code& error,
                                                            const asio::ip::tcp::resolver::results_type& results) {
                                    self->resolved(error, results);
                                });
    }

    void resolved(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
        // Completions that arrive after a timeout or a cancel stop here, leaving the closed socket
        // alone.
        if (settled_ || isCancelRequested()) return;
        if (error) {
            settle(error);
            return;
        }
        // async_connect tries the resolved endpoints in turn and reports the last error if none
        // connects.
        asio::async_connect(socket_, results,
                            [self = shared_from_this()](const std::error_code& connectError,
                                                        const asio::ip::tcp::endpoint&) {
                                self->connected(connectError);
                            });
    }

    void connected(const std::error_code& error) {
        if (settled_ || isCancelRequested()) return;
        if (error) {
            settle(error);
            return;
        }
        // Set before the timer is cancelled, so a timer handler already queued finds settled_ and
        // does nothing.
        settled_ = true;
        timer_.cancel();
        if (parameters_.tcp && parameters_.tcp->noDelay) {
            // A failure to set no-delay is ignored; the connection is still reported ready.
            std::error_code ignored;
            socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        }
        deliver(ConnectionState::ready());
    }

    // The handshake ended without a connection: stop what is still running and report it.
    void settle(const std::error_code& error) {
        settled_ = true;
        closeEverything();
        deliver(stateFor(error));
    }

    void closeEverything() {
        std::error_code ignored;
        timer_.cancel();
        resolver_.cancel();
        socket_.close(ignored);
    }

    bool isCancelRequested() {
        std::lock_guard lock(mutex_);
        return cancelRequested_;
    }

    // States reach the handler one at a time and in order, whatever the queue's width;
    // nothing follows `cancelled`, and nothing but `cancelled` follows a cancel request.
    void deliver(ConnectionState state) {
        std::lock_guard lock(mutex_);
        const bool isCancelled = state.kind == ConnectionState::Kind::cancelled;
        // States before start are dropped, nothing passes after `cancelled`, and once cancel is
        // requested only `cancelled` gets through.
        if (!queue_ || cancelDelivered_ || (cancelRequested_ && !isCancelled)) return;
        if (isCancelled) cancelDelivered_ = true;
        pending_.push_back(std::move(state));
        // A drain task is already running and will pick this state up; posting a second one could
        // run the handler twice at once on a concurrent queue.
        if (draining_) return;
        draining_ = true;
        queue_->async([self = shared_from_this()] { self->drain(); });
    }

    void drain() {
        while (true) {
            ConnectionState state;
            StateUpdateHandler handler;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    draining_ = false;
                    return;
                }
                state = std::move(pending_.front());
                pending_.pop_front();
                // The handler is copied and then called outside the lock, because it may call
                // cancel() or setStateUpdateHandler(), and both of them lock mutex_.
                handler = handler_;
                // The last state: release what the handler holds.
                if (state.kind == ConnectionState::Kind::cancelled) handler_ = nullptr;
            }
            if (handler) handler(state);
        }
    }

    const std::string host_;
    const EndpointPort port_;
    const ConnectionParameters parameters_;

    asio::ip::tcp::resolver resolver_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    // Needs no lock, as begin, the completion handlers and the cancel task all run on the network
    // thread.
    bool settled_ = false; // network thread only

    std::mutex mutex_;
    StateUpdateHandler handler_;
    ConcurrentQueue* queue_ = nullptr;
    std::deque<ConnectionState> pending_;
    bool draining_ = false;
    bool cancelRequested_ = false;
    bool cancelDelivered_ = false;
};

class SystemConnectionFactory final : public ConnectionFactory {
public:
    std::shared_ptr<Connection> makeConnection(const std::string& host, EndpointPort port,
                                               const ConnectionParameters& parameters) override {
        return makeTCPConnection(host, port, parameters);
    }
};

} // namespace
} // namespace tcp_connection

std::shared_ptr<Connection> makeTCPConnection(const std::string& host, EndpointPort port,
                                              const ConnectionParameters& parameters) {
    // make_shared is needed: start and cancel call shared_from_this, which requires the object to
    // be owned by a shared_ptr.
    return std::make_shared<tcp_connection::TCPConnection>(host, port, parameters);
}

ConnectionFactory& ConnectionFactory::system() {
    // One stateless factory for the whole process; each call makes a new TCP connection.
    static tcp_connection::SystemConnectionFactory shared;
    return shared;
}

} // namespace brinkvault::platform::network
