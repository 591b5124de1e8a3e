/*
 * Drives real TCP connections against a loopback listener, a closed loopback port and a name that
 * cannot resolve, and checks the sequence of states each connection reports. Each test builds a
 * StateRecorder, a queue for delivery and a connection through connectTo, then blocks in
 * waitForCount until enough states have arrived before checking their kinds. The recorder's
 * handler captures the recorder by address, so each recorder is declared before the queue and
 * connection that report to it, and it outlives them. Two smaller checks cover port validation and
 * the system interface list.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/ConcurrentQueue.h"
#include "platform/network/Connection.h"
#include "platform/network/InterfaceEnumerator.h"
#include "support/LoopbackListener.h"

namespace brinkvault {
namespace network_connection_tests {

namespace network = platform::network;
using Kind = network::ConnectionState::Kind;

// Collects the states a connection reports, for a test to wait on.
class StateRecorder {
public:
    // Returns a callback that appends each reported state under the mutex and wakes every waiter.
    // It holds this recorder by pointer, so the recorder must stay alive for as long as the
    // connection may still call it.
    network::Connection::StateUpdateHandler handler() {
        return [this](const network::ConnectionState& state) {
            std::lock_guard lock(mutex_);
            states_.push_back(state);
            changed_.notify_all();
        };
    }

    // Blocks, with no time limit, until at least count states have been recorded. It then returns
    // a copy of all of them, which may be more than count, and callers index into that copy.
    std::vector<network::ConnectionState> waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return states_.size() >= count; });
        return states_;
    }

    std::vector<network::ConnectionState> states() {
        std::lock_guard lock(mutex_);
        return states_;
    }

private:
    // Guards states_, which the handler writes from the delivery queue while the test thread reads
    // it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<network::ConnectionState> states_;
};

// Connects with the TCP defaults changed to a 30-second connection timeout and no-delay, installs
// the recorder's handler, then starts delivery on queue.
std::shared_ptr<network::Connection> connectTo(const std::string& host, std::uint16_t port, StateRecorder& recorder,
                                               platform::ConcurrentQueue& queue) {
    auto parameters = network::ConnectionParameters::tcpDefaults();
    parameters.tcp->connectionTimeoutSeconds = 30;
    parameters.tcp->noDelay = true;
    // Callers must pass a nonzero port, since fromRawValue gives no value for 0 and the result is
    // dereferenced here.
    const auto endpointPort = *network::EndpointPort::fromRawValue(port);
    auto connection = network::ConnectionFactory::system().makeConnection(host, endpointPort, parameters);
    // The handler is set before start, so states reported once the connection starts reach the
    // recorder.
    connection->setStateUpdateHandler(recorder.handler());
    connection->start(queue);
    return connection;
}

// Valid ports run from 1 to 65535. Zero yields an empty optional, and both ends of the range keep
// their raw value.
TEST(EndpointPortTests, ZeroIsRefused) {
    EXPECT_FALSE(network::EndpointPort::fromRawValue(0).has_value());
    EXPECT_EQ(network::EndpointPort::fromRawValue(1)->rawValue(), 1);
    EXPECT_EQ(network::EndpointPort::fromRawValue(65535)->rawValue(), 65535);
}

TEST(TCPConnectionTests, ListenerMakesItReadyAndCancelEndsIt) {
    StateRecorder recorder;
    platform::ConcurrentQueue queue("tcp-tests", 2);
    testsupport::LoopbackListener listener;
    const auto connection = connectTo("127.0.0.1", listener.port(), recorder, queue);
    EXPECT_EQ(recorder.waitForCount(1).at(0).kind, Kind::ready);
    connection->cancel();
    // Cancelling a second time is allowed; the test only requires that the state after ready is
    // cancelled.
    connection->cancel();
    EXPECT_EQ(recorder.waitForCount(2).at(1).kind, Kind::cancelled);
}

TEST(TCPConnectionTests, NothingButOneCancelledFollowsACancel) {
    StateRecorder cancelledAtOnce;
    StateRecorder later;
    testsupport::LoopbackListener listener;
    {
        platform::ConcurrentQueue queue("tcp-tests", 1);
        // The returned pointer is dropped right after cancel, and a cancelled state is still
        // expected to arrive for it.
        connectTo("127.0.0.1", listener.port(), cancelledAtOnce, queue)->cancel();
        cancelledAtOnce.waitForCount(1);
        // The queue is serial: once the second connection's two states are in, whatever the
        // first one queued has been delivered too.
        const auto connection = connectTo("127.0.0.1", listener.port(), later, queue);
        later.waitForCount(1);
        connection->cancel();
        later.waitForCount(2);
    }
    // The loopback handshake may win the race with the cancel, so `ready` may come first.
    std::vector<Kind> kinds;
    for (const auto& state : cancelledAtOnce.states()) kinds.push_back(state.kind);
    // Either cancelled alone, or ready followed by cancelled; any other count or order fails.
    ASSERT_TRUE(kinds.size() == 1 || kinds.size() == 2) << kinds.size();
    EXPECT_EQ(kinds.front(), kinds.size() == 2 ? Kind::ready : Kind::cancelled);
    EXPECT_EQ(kinds.back(), Kind::cancelled);

    const auto states = later.states();
    // A connection cancelled only after it was ready reports exactly those two states, with
    // nothing after the cancel.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].kind, Kind::ready);
    EXPECT_EQ(states[1].kind, Kind::cancelled);
}

// A refused connection does not end on its own: it reports waiting with a refused error and stays
// there until cancelled.
TEST(TCPConnectionTests, RefusalWaitsUntilCancelled) {
    StateRecorder recorder;
    platform::ConcurrentQueue queue("tcp-tests", 2);
    const auto connection = connectTo("127.0.0.1", testsupport::closedLoopbackPort(), recorder, queue);
    const auto first = recorder.waitForCount(1).at(0);
    EXPECT_EQ(first.kind, Kind::waiting);
    ASSERT_TRUE(first.error.has_value());
    EXPECT_EQ(first.error->code, network::ConnectionError::Code::refused);
    connection->cancel();
    EXPECT_EQ(recorder.waitForCount(2).at(1).kind, Kind::cancelled);
}

// A resolution failure is reported like a refusal, as waiting with an unresolved error, and the
// connection still has to be cancelled.
TEST(TCPConnectionTests, NameThatCannotResolveWaits) {
    StateRecorder recorder;
    platform::ConcurrentQueue queue("tcp-tests", 2);
    // Not a host name at all, so the lookup fails without asking any server.
    const auto connection = connectTo("not a host", 80, recorder, queue);
    const auto first = recorder.waitForCount(1).at(0);
    EXPECT_EQ(first.kind, Kind::waiting);
    ASSERT_TRUE(first.error.has_value());
    EXPECT_EQ(first.error->code, network::ConnectionError::Code::unresolved);
    connection->cancel();
    recorder.waitForCount(2);
}

TEST(InterfaceEnumeratorTests, SystemListHasTheLoopbackAddress) {
    // The list comes back as an optional, which must hold a value here.
    const auto addresses = network::InterfaceEnumerator::system().interfaceAddresses();
    ASSERT_TRUE(addresses.has_value());
    bool foundLoopback = false;
    // Only IPv4 loopback entries count, and the last such entry seen decides the result.
    for (const auto& address : *addresses) {
        if (address.isLoopback && address.family == network::InterfaceAddress::Family::ipv4) {
            foundLoopback = address.numericHost == "127.0.0.1";
        }
    }
    EXPECT_TRUE(foundLoopback);
}

}  // namespace network_connection_tests
} // namespace brinkvault
