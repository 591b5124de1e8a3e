// LAN sync figures: one reachability probe against a listener on the loopback interface
// (connect, ready, cancel) and one against a closed loopback port (refused), each through
// the system connections and the utility queue.

#include <benchmark/benchmark.h>

#include "support/LoopbackListener.h"
#include "sync/lan/QuotaLANSyncReachabilityProbe.h"

namespace {

using brinkvault::QuotaLANSyncReachabilityProbe;

void BM_ProbeLoopbackListener(benchmark::State& state) {
    brinkvault::testsupport::LoopbackListener listener;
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
    const auto closedPort = brinkvault::testsupport::closedLoopbackPort();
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
