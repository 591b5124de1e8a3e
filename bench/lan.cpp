// LAN sync figures: one reachability probe against a listener on the loopback interface
// (connect, ready, cancel) and one against a closed loopback port (refused), each through
// the system connections and the utility queue.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "sync/lan/QuotaLANSyncReachabilityProbe.h"

namespace {

using brinkvault::QuotaLANSyncReachabilityProbe;

// Listens on 127.0.0.1 at a port the system picks; the backlog completes handshakes.
class Listener {
public:
    Listener() {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(descriptor_, 4096) != 0 ||
            ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(descriptor_); }

    // Takes the connections the probes left, so the backlog never fills.
    void drain() {
        while (true) {
            const int accepted = ::accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK);
            if (accepted < 0) return;
            ::close(accepted);
        }
    }

    std::uint16_t port() const { return port_; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

void BM_ProbeLoopbackListener(benchmark::State& state) {
    Listener listener;
    // Non-blocking accepts, so draining never waits.
    const int flags = ::fcntl(listener.descriptor(), F_GETFL);
    ::fcntl(listener.descriptor(), F_SETFL, flags | O_NONBLOCK);
    for (auto _ : state) {
        const auto outcome = QuotaLANSyncReachabilityProbe::probe("127.0.0.1", listener.port(), 5000);
        if (outcome != QuotaLANSyncReachabilityProbe::Outcome::reachable) {
            state.SkipWithError("probe of a listener did not reach it");
            break;
        }
        state.PauseTiming();
        listener.drain();
        state.ResumeTiming();
    }
}
// A fixed count: every probe leaves a socket in TIME_WAIT, and the ephemeral ports are finite.
BENCHMARK(BM_ProbeLoopbackListener)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

void BM_ProbeClosedLoopbackPort(benchmark::State& state) {
    std::uint16_t closedPort = 0;
    {
        Listener listener;
        closedPort = listener.port();
    }
    for (auto _ : state) {
        const auto outcome = QuotaLANSyncReachabilityProbe::probe("127.0.0.1", closedPort, 5000);
        if (outcome != QuotaLANSyncReachabilityProbe::Outcome::unreachableTCPFailed) {
            state.SkipWithError("probe of a closed port did not fail");
            break;
        }
    }
}
BENCHMARK(BM_ProbeClosedLoopbackPort)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

} // namespace
