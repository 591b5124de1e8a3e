/*
 * Test doubles for the platform network connection. ScriptedConnectionFactory makes one
 * ScriptedConnection per makeConnection call. It records each request's host, raw port and
 * parameters in call order and keeps the connections so a test can reach the last one. A
 * connection delivers states only once start() has given it a queue. Each report posts the handler
 * held at that moment onto the queue, so reports made before start are lost. cancel() counts calls
 * and wakes waiters, and only the first call posts cancelled.
 */
#pragma once
// Connections whose states a test reports by hand, and a factory that records what it was
// asked to connect to.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/Connection.h"

namespace brinkvault::lantest {

namespace network = platform::network;

class ScriptedConnection final : public network::Connection {
public:
    // `answersOnStart`: states reported as soon as the connection starts.
    explicit ScriptedConnection(std::vector<network::ConnectionState> answersOnStart)
        : answersOnStart_(std::move(answersOnStart)) {}

    // Takes effect for later reports only; a report already queued keeps the handler it copied.
    void setStateUpdateHandler(StateUpdateHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // The queue is stored inside its own block because report() takes the same non-recursive
    // mutex. Reporting while this lock is held would deadlock.
    void start(platform::ConcurrentQueue& queue) override {
        {
            std::lock_guard lock(mutex_);
            queue_ = &queue;
        }
        for (const auto& state : answersOnStart_) report(state);
    }

    // As the platform does: `cancelled` follows every first cancel(), even after `failed`.
    void cancel() override {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // Deciding "first" under the lock means concurrent cancels post cancelled exactly
            // once.
            first = cancelCount_++ == 0;
        }
        // Wakes waitForCancelCount on every cancel, not just the first.
        changed_.notify_all();
        if (first) report(network::ConnectionState::cancelled());
    }

    // Hands the state to the handler on the connection's queue.
    void report(const network::ConnectionState& state) {
        std::lock_guard lock(mutex_);
        // With no queue yet (before start), the state is dropped rather than buffered.
        if (!queue_) return;
        // The handler is captured by copy. A null handler makes the queued call a no-op.
        queue_->async([handler = handler_, state] {
            if (handler) handler(state);
        });
    }

    int cancelCount() const {
        std::lock_guard lock(mutex_);
        return cancelCount_;
    }

    void waitForCancelCount(int count) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups. The call blocks indefinitely if the count
        // is never reached.
        changed_.wait(lock, [&] { return cancelCount_ >= count; });
    }

private:
    const std::vector<network::ConnectionState> answersOnStart_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    StateUpdateHandler handler_;
    // Not owned; the queue passed to start() must outlive any report.
    platform::ConcurrentQueue* queue_ = nullptr;
    int cancelCount_ = 0;
};

struct ConnectionRequest {
    std::string host;
    std::uint16_t port = 0;
    network::ConnectionParameters parameters;
};

class ScriptedConnectionFactory final : public network::ConnectionFactory {
public:
    // Without answers the connections stay silent until the test reports a state.
    explicit ScriptedConnectionFactory(std::vector<network::ConnectionState> answersOnStart = {})
        : answersOnStart_(std::move(answersOnStart)) {}

    std::shared_ptr<network::Connection> makeConnection(const std::string& host, network::EndpointPort port,
                                                        const network::ConnectionParameters& parameters) override {
        // Each connection gets its own copy of the factory's start answers.
        auto connection = std::make_shared<ScriptedConnection>(answersOnStart_);
        std::lock_guard lock(mutex_);
        // Only the port's raw value is kept, as a 16-bit number.
        requests_.push_back({host, port.rawValue(), parameters});
        connections_.push_back(connection);
        return connection;
    }

    std::vector<ConnectionRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::shared_ptr<ScriptedConnection> lastConnection() const {
        std::lock_guard lock(mutex_);
        // Null when makeConnection has not been called yet.
        return connections_.empty() ? nullptr : connections_.back();
    }

private:
    const std::vector<network::ConnectionState> answersOnStart_;
    mutable std::mutex mutex_;
    std::vector<ConnectionRequest> requests_;
    std::vector<std::shared_ptr<ScriptedConnection>> connections_;
};

} // namespace brinkvault::lantest
