// LAN sync figures: one reachability probe against a listener on the loopback interface
// (connect, ready, cancel) and one against a closed loopback port (refused), each through
// the system connections and the utility queue.

#include <benchmark/benchmark.h>

#include "support/LoopbackListener.h"
#include "sync/lan/QuotaLANSyncReachabilityProbe.h"

namespace {

using brinkvault::QuotaLANSyncReachabilityProbe;

// The listener is built once, outside the timed loop, and every probe connects to the same port.
// Any outcome other than reachable marks the run as errored, so a broken setup never produces a
// timing figure.
void BM_ProbeLoopbackListener(benchmark::State& state) {
    brinkvault::testsupport::LoopbackListener listener;
    for (auto _ : state) {
        // Each iteration times one full probe, from the start of the call to its returned outcome.
        const auto outcome = QuotaLANSyncReachabilityProbe::probe("127.0.0.1", listener.port(), 5000);
        if (outcome != QuotaLANSyncReachabilityProbe::Outcome::reachable) {
            state.SkipWithError("probe of a listener did not reach it");
            // The break leaves the loop at once, so no further probes run or count after the error
            // has been recorded.
            break;
        }
        // Draining the listener runs with the timer stopped, so each figure covers the probe alone
        // and not the listener's handling of the connection it accepted.
        state.PauseTiming();
        listener.drain();
        state.ResumeTiming();
    }
}
// A fixed count: every probe leaves a socket in TIME_WAIT, and the ephemeral ports are finite.
BENCHMARK(BM_ProbeLoopbackListener)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// No listener exists here, so there is nothing to drain between probes, and the whole loop body is
// the timed probe.
void BM_ProbeClosedLoopbackPort(benchmark::State& state) {
    // The port is fetched once before the loop, so every iteration probes the same closed port.
    const auto closedPort = brinkvault::testsupport::closedLoopbackPort();
    for (auto _ : state) {
        const auto outcome = QuotaLANSyncReachabilityProbe::probe("127.0.0.1", closedPort, 5000);
        // A refused connection is the expected result. Any other outcome, reachable included,
        // stops the run with an error.
        if (outcome != QuotaLANSyncReachabilityProbe::Outcome::unreachableTCPFailed) {
            state.SkipWithError("probe of a closed port did not fail");
            break;
        }
    }
}
// The count is fixed at 2,000 as for the listener probe, and the time reported is wall-clock time.
BENCHMARK(BM_ProbeClosedLoopbackPort)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

} // namespace

// LAN sync messages and files: decoding and encoding a manifest of 25,000 references
// (10,000 sessions with descriptor and transcript, 5,000 notify events, ~5 MB), a records
// response of 1,000 bundles of ~5 KB each, and recordAck on files of 1,000 and 10,000
// acknowledgement records (each call reads, replaces one record, sorts and rewrites).

#include <filesystem>
#include <string>

#include <unistd.h>

#include "sync/lan/QuotaLANSyncAckStore.h"
#include "sync/lan/QuotaLANSyncManifest.h"
#include "sync/lan/QuotaLANSyncRecordsResponse.h"
#include "sync/lan/QuotaLANSyncWire.h"

namespace {

using namespace brinkvault;

// One fixed date stamps every generated record and response, so the encoded text is the same on
// every run.
const platform::Date benchmarkDate = platform::Date(795000000);

// The index holds two references per session and one per event, 10,000 × 2 + 5,000 = 25,000.
// Session references are named type, source ID and session ID joined by colons.
QuotaLANSyncManifest largeManifest() {
    QuotaLANSyncManifest manifest;
    // The schema version and record-type list come from the type's own current values, so the
    // manifest carries what the type itself declares current.
    manifest.schemaVersion = QuotaLANSyncManifest::currentSchemaVersion;
    manifest.generatedAt = benchmarkDate;
    manifest.sourceID = "8F2504E0-4F89-11D3-9A0C-0305E82C3301";
    manifest.latestCursor = "v2-1741064767000-8f2504e0";
    // assign copies the elements of the current record-type range into the manifest's own
    // container.
    manifest.recordTypes.assign(QuotaLANSyncManifest::currentRecordTypes.begin(),
                                QuotaLANSyncManifest::currentRecordTypes.end());
    manifest.buildInfo = {"Brinkvault", "1.4.2", "87", "prod", "app_store", "com.brinkvault.mac"};
    for (int session = 0; session < 10000; ++session) {
        const auto sessionID = "session-" + std::to_string(session) + "-0c4f3b6e-6c1d-4f0e-9d0a";
        // Each session yields a descriptor reference and a transcript reference whose names differ
        // only in the type prefix.
        for (const char* type : {"BVSessionDescriptor", "BVTranscriptBundle"}) {
            // *manifest.sourceID dereferences the optional set a few lines above, so that
            // assignment has to stay before this loop. Session references carry the source and
            // session and leave the fifth field empty.
            manifest.recordIndex.push_back({std::string(type) + ":" + *manifest.sourceID + ":" + sessionID, type,
                                            manifest.sourceID, sessionID, std::nullopt, benchmarkDate});
        }
    }
    // Notify-event references have no source, and they put the envelope ID in both the fourth and
    // fifth fields.
    for (int event = 0; event < 5000; ++event) {
        const auto envelopeID = "envelope-" + std::to_string(event) + "-7d1c2a90-1b2c-4d5e";
        manifest.recordIndex.push_back({"BVNotifyEvent:" + envelopeID, "BVNotifyEvent", std::nullopt, envelopeID,
                                        envelopeID, benchmarkDate});
    }
    return manifest;
}

// The text is encoded once before the loop, so only decoding is timed. Throughput is iterations ×
// encoded size: 10 iterations of a 5,000,000-byte text report 50,000,000 bytes.
void BM_ManifestDecode25000References(benchmark::State& state) {
    const auto text = QuotaLANSyncWire::encoder().encodeToString(largeManifest());
    const auto decoder = QuotaLANSyncWire::decoder();
    // DoNotOptimize on the decoded value stops the compiler from discarding a decode whose result
    // goes unused.
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<QuotaLANSyncManifest>(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ManifestDecode25000References)->Unit(benchmark::kMillisecond);

// Every iteration encodes the same manifest, so the size of the last encoding stands for all of
// them in the throughput figure.
void BM_ManifestEncode25000References(benchmark::State& state) {
    const auto manifest = largeManifest();
    const auto encoder = QuotaLANSyncWire::encoder();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto text = encoder.encodeToString(manifest);
        size = text.size();
        // Passing the string's data to DoNotOptimize keeps the encoding observable, so it cannot
        // be optimised away.
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}
BENCHMARK(BM_ManifestEncode25000References)->Unit(benchmark::kMillisecond);

// Each bundle's snapshot record carries a string of 4,800 'n' characters, and most of each
// bundle's size comes from that string.
QuotaLANSyncRecordsResponse largeRecordsResponse() {
    QuotaLANSyncRecordsResponse response;
    response.schemaVersion = 1;
    response.generatedAt = benchmarkDate;
    // The cursor is set before the loop because each bundle copies response.manifest.latestCursor
    // as it is built.
    response.manifest.latestCursor = "v2-1741064767000-8f2504e0";
    response.manifest.generatedAt = benchmarkDate;
    for (int index = 0; index < 1000; ++index) {
        const auto name = "BVSourceDevice:mac-" + std::to_string(index);
        // Only the reference, cursor, date and snapshot record are filled. The four trailing
        // optional members stay empty.
        QuotaLANSyncRecordBundle bundle{{name, "BVSourceDevice", "mac", std::nullopt, std::nullopt, benchmarkDate},
                                        response.manifest.latestCursor,
                                        benchmarkDate,
                                        QuotaSourceSnapshotRecord(name, "mac", std::string(4800, 'n'), "studio.local",
                                                                  "macOS", std::nullopt, QuotaSourceSyncChannel::pairing,
                                                                  QuotaSnapshot(1, benchmarkDate, std::nullopt, {}),
                                                                  benchmarkDate),
                                        std::nullopt,
                                        std::nullopt,
                                        std::nullopt,
                                        std::nullopt};
        // Moving the bundle avoids copying its 4,800-character string a second time.
        response.records.push_back(std::move(bundle));
    }
    return response;
}

// Decoding follows the manifest pattern: encode once outside the loop, time only decode, and
// report both throughput and the size of the text.
void BM_RecordsResponseDecode1000Bundles(benchmark::State& state) {
    const auto text = QuotaLANSyncWire::encoder().encodeToString(largeRecordsResponse());
    const auto decoder = QuotaLANSyncWire::decoder();
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decode<QuotaLANSyncRecordsResponse>(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_RecordsResponseDecode1000Bundles)->Unit(benchmark::kMillisecond);

// Only time per call is reported here, with no byte throughput, unlike the manifest encode
// benchmark.
void BM_RecordsResponseEncode1000Bundles(benchmark::State& state) {
    const auto response = largeRecordsResponse();
    const auto encoder = QuotaLANSyncWire::encoder();
    for (auto _ : state) benchmark::DoNotOptimize(encoder.encodeToString(response));
}
BENCHMARK(BM_RecordsResponseEncode1000Bundles)->Unit(benchmark::kMillisecond);

// range(0) is the number of acknowledgement records on file. The folder name includes the process
// ID, so runs in separate processes do not share a file.
void BM_RecordAckOnFile(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("bv-bench-lan-acks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The list is saved before timing starts, so the first recordAck already finds range(0)
    // records on file.
    const QuotaLANSyncAckStore store(QuotaSyncConfiguration{}, folder);
    QuotaLANSyncAckList list;
    // Record i gets token-i, phone-i and cursor-i, and its two dates lie i seconds before the
    // benchmark date.
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        list.records.push_back({"token-" + std::to_string(index), "phone-" + std::to_string(index), "iPhone",
                                "Brinkvault 1.4.2 (87) · prod · app store", "mac-1", "cursor-" + std::to_string(index),
                                QuotaLANSyncChangeMode::records, true, benchmarkDate,
                                benchmarkDate.addingTimeInterval(-double(index)),
                                benchmarkDate.addingTimeInterval(-double(index)), 1});
    }
    store.save(list);
    QuotaLANSyncAckRequest request;
    request.cursor = "cursor-next";
    // The request targets the middle record. With 1,000 records that is phone-500 and token-500,
    // so the replaced record lies inside the list rather than at either end.
    request.clientID = "phone-" + std::to_string(state.range(0) / 2);
    request.mode = QuotaLANSyncChangeMode::records;
    request.appliedAt = benchmarkDate;
    const auto token = "token-" + std::to_string(state.range(0) / 2);
    // acceptedAt grows by one each iteration, so each call records a later time than the one
    // before. The first call uses the benchmark date plus 1.
    double acceptedAt = 0;
    for (auto _ : state) {
        acceptedAt += 1;
        store.recordAck(token, request, benchmarkDate.addingTimeInterval(acceptedAt));
    }
    // The file size is read after the last call, so it reports the file as the final rewrite left
    // it.
    state.counters["fileBytes"] = double(std::filesystem::file_size(store.fileURL()));
    // The folder is removed after each argument, so the 10,000-record run starts from a fresh save
    // rather than the 1,000-record file.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordAckOnFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// Record repair: 25,000 manifest references (5,000 sources' device and snapshot records,
// 10,000 descriptors, 10,000 transcripts) against 10,000 known source identifiers and
// 10,000 known session keys of each kind, half of the references missing.

#include "sync/lan/QuotaLANSyncRecordRepair.h"

namespace {

// Known sources are the even-numbered mac-0 … mac-19998. Known session keys pair mac-2i with
// session-i in both the descriptor set and the transcript set.
void BM_MissingRecordNames25000References(benchmark::State& state) {
    using namespace brinkvault;
    std::vector<QuotaLANSyncRecordReference> references;
    std::unordered_set<std::string> knownSources;
    QuotaLANSyncRecordRepair::SessionKeys knownDescriptors;
    QuotaLANSyncRecordRepair::SessionKeys knownTranscripts;
    for (int index = 0; index < 10000; ++index) {
        const auto known = "mac-" + std::to_string(index * 2);
        knownSources.insert(known);
        knownDescriptors.insert({known, "session-" + std::to_string(index)});
        knownTranscripts.insert({known, "session-" + std::to_string(index)});
    }
    // There are 2,500 sources, mac-0 … mac-2499, and each yields a device reference and a snapshot
    // reference, 5,000 in all. Only the even-numbered sources are in the known set.
    for (int index = 0; index < 2500; ++index) {
        const auto source = "mac-" + std::to_string(index);
        references.push_back({"BVSourceDevice:" + source, "BVSourceDevice", source, std::nullopt, std::nullopt,
                              std::nullopt});
        references.push_back({"BVSnapshotHot:" + source, "BVSnapshotHot", source, std::nullopt, std::nullopt,
                              std::nullopt});
    }
    // Source mac-j is paired with session-(j/2), and the known pairs are only (mac-2i, session-i),
    // so only even j matches. For example, mac-4/session-2 is known, while mac-5/session-2 is not.
    for (int index = 0; index < 10000; ++index) {
        const auto source = "mac-" + std::to_string(index);
        const auto session = "session-" + std::to_string(index / 2);
        references.push_back({"BVSessionDescriptor:" + source + ":" + session, "BVSessionDescriptor", source, session,
                              std::nullopt, std::nullopt});
        references.push_back({"BVTranscriptBundle:" + source + ":" + session, "BVTranscriptBundle", source, session,
                              std::nullopt, std::nullopt});
    }
    // Every iteration sees the same input, so the count from the last iteration is the one
    // reported.
    std::size_t missing = 0;
    for (auto _ : state) {
        const auto names =
            QuotaLANSyncRecordRepair::missingRecordNames(references, knownSources, knownDescriptors, knownTranscripts);
        missing = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    // These counters report the 25,000 references passed in and the number of names the last call
    // returned.
    state.counters["references"] = double(references.size());
    state.counters["missing"] = double(missing);
}
BENCHMARK(BM_MissingRecordNames25000References)->Unit(benchmark::kMillisecond);

} // namespace
