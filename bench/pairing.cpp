// Cross-account pairing: encoding, LZFSE and SHA-256 of 1, 5 and 20 MB full payloads; the
// skip path of a publication whose content is unchanged; and decoding a fetched full
// record's stored bytes.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/QuotaCloudBlobCodec.h"
#include "platform/Crypto.h"
#include "platform/compression/LZFSE.h"
#include "sync/pairing/QuotaCloudPairingPublishState.h"
#include "sync/pairing/QuotaCloudPairingService.h"

namespace {

using namespace brinkvault;

// Dates are written as ISO 8601 text, the same strategy pairingDecoder reads, so the bytes
// BM_PairingFetchDecode decodes use one date format both ways.
platform::JSONEncoder pairingEncoder() {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

// ISO 8601 dates let the decoder read the snapshot's generatedAt string when payloadOfSize builds
// a payload, and the encoder's dates when a blob is decoded.
platform::JSONDecoder pairingDecoder() {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

// A payload whose JSON is about `megabytes` MB: a snapshot with many providers, each with
// its own names and numbers so compression has real work.
QuotaCloudPairingPayload payloadOfSize(std::int64_t megabytes) {
    platform::JSONValue providers = platform::JSONValue::array();
    // Target in bytes: 5 MB gives 5 * 1024 * 1024 = 5,242,880.
    const std::int64_t target = megabytes * 1024 * 1024;
    std::int64_t size = 0;
    // The loop stops once the running total reaches the target, so the last provider may overshoot
    // it, and a target of zero adds no provider. The total counts only each provider's own dump,
    // not array commas or snapshot fields, so the encoded payload lands near the target, not
    // exactly on it.
    for (std::int64_t index = 0; size < target; ++index) {
        // Fields vary with the index so the JSON is not one repeated record: index 13 gives
        // displayName "Provider 2944" (102947 % 100003), modelID "model-13" and creditsRemaining
        // 13 / 8 = 1.625.
        platform::JSONValue provider = {{"id", "provider-" + std::to_string(index)},
                                        {"displayName", "Provider " + std::to_string(index * 7919 % 100003)},
                                        {"modelID", "model-" + std::to_string(index % 97)},
                                        {"windows", platform::JSONValue::array()},
                                        {"quotaStrategy", "creditsOnly"},
                                        {"creditsRemaining", static_cast<double>(index % 1000) / 8.0}};
        size += static_cast<std::int64_t>(provider.dump().size());
        providers.push_back(std::move(provider));
    }
    const platform::JSONValue snapshot = {
        {"version", 1}, {"generatedAt", "2025-03-01T08:30:00Z"}, {"providers", std::move(providers)}};
    return QuotaCloudPairingPayload(pairingDecoder().decode<QuotaSnapshot>(snapshot.dump()));
}

// Each size is built once per process and shared by every benchmark that asks for it. References
// stay valid because std::map does not move its elements on insertion. Callers fetch the payload
// before their timed loop, so building it never lands in a measurement.
const QuotaCloudPairingPayload& cachedPayload(std::int64_t megabytes) {
    static std::map<std::int64_t, QuotaCloudPairingPayload> payloads;
    auto found = payloads.find(megabytes);
    if (found == payloads.end()) found = payloads.emplace(megabytes, payloadOfSize(megabytes)).first;
    return found->second;
}

void BM_PairingPayloadEncode(benchmark::State& state) {
    const auto& payload = cachedPayload(state.range(0));
    const auto encoder = pairingEncoder();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Every iteration encodes the same payload, so bytes after the loop is the size of any one
        // encoding.
        const platform::Data json = encoder.encode(payload);
        bytes = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PairingPayloadEncode)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_PairingPayloadLZFSE(benchmark::State& state) {
    // The JSON is encoded once outside the loop, so only the blob codec's work is timed.
    const platform::Data json = pairingEncoder().encode(cachedPayload(state.range(0)));
    std::size_t stored = 0;
    for (auto _ : state) {
        // Each blob in this file is made with the same two numeric arguments, so the SHA-256 and
        // decode runs work on the same stored form that this run measures.
        const auto blob = QuotaCloudBlobCodec::encode(json, 1024, 96);
        stored = blob.data.size();
        benchmark::DoNotOptimize(blob.data.data());
    }
    // Throughput is per input JSON byte, while stored_bytes records the output size of the last
    // encoding.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
    state.counters["stored_bytes"] = static_cast<double>(stored);
}
BENCHMARK(BM_PairingPayloadLZFSE)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_PairingPayloadSHA256(benchmark::State& state) {
    const auto blob = QuotaCloudBlobCodec::encode(pairingEncoder().encode(cachedPayload(state.range(0))), 1024, 96);
    // The digest covers the stored blob bytes, not the JSON they came from.
    for (auto _ : state) benchmark::DoNotOptimize(platform::sha256Hex(blob.data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.data.size()));
}
BENCHMARK(BM_PairingPayloadSHA256)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_PairingFetchDecode(benchmark::State& state) {
    const auto blob = QuotaCloudBlobCodec::encode(pairingEncoder().encode(cachedPayload(state.range(0))), 1024, 96);
    // The encoding goes to decode as its string name, the form decode takes.
    const std::string encoding(toString(blob.encoding));
    const auto decoder = pairingDecoder();
    for (auto _ : state) {
        auto payload = QuotaCloudBlobCodec::decode<QuotaCloudPairingPayload>(blob.data, encoding, decoder);
        benchmark::DoNotOptimize(payload.snapshot.providers.data());
    }
    // Throughput is counted against blob.originalBytes rather than blob.data.size().
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.originalBytes));
}
BENCHMARK(BM_PairingFetchDecode)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// A device home and cloud home of the benchmark's own, so the skip path runs against the
// stand-in service and user defaults as a publishing Mac would.
class TemporaryDeviceHome {
public:
    // mkdtemp replaces the XXXXXX in place, so after it succeeds pattern names the created
    // directory. All three variables are set with overwrite on, so this home replaces any the
    // process already had.
    TemporaryDeviceHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-bench-pairing-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        setenv("BRINKVAULT_HOME", root_.c_str(), 1);
        setenv("BRINKVAULT_CLOUD_HOME", (root_ / "Cloud").c_str(), 1);
        setenv("BRINKVAULT_ACCOUNT", "bench", 1);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TemporaryDeviceHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};

void BM_PairingPublishSkip(benchmark::State& state) {
    // Declared first so the environment names the private home before the service is built and
    // publishes.
    const TemporaryDeviceHome home;
    // Clearing the process-wide publish state first keeps a signature left by an earlier run from
    // turning the first publication into a skip.
    QuotaCloudPairingPublishState::shared().resetForTesting();
    QuotaSyncConfiguration configuration;
    configuration.cloudKitContainerID = "iCloud.org.brinkvault.bench";
    const QuotaCloudPairingService service(configuration);
    const auto& payload = cachedPayload(state.range(0));
    // The first publication saves; every later one finds both signatures unchanged.
    service.publish(payload.snapshot, std::nullopt, std::nullopt, std::nullopt, "bench-token", std::nullopt, "bench");
    for (auto _ : state) {
        // Only the unchanged-content path is timed; the saving publication runs before the loop.
        benchmark::DoNotOptimize(service.publish(payload.snapshot, std::nullopt, std::nullopt, std::nullopt,
                                                 "bench-token", std::nullopt, "bench"));
    }
    // Reset again so state recorded against this home, which is removed when home goes out of
    // scope, does not reach later runs.
    QuotaCloudPairingPublishState::shared().resetForTesting();
}
BENCHMARK(BM_PairingPublishSkip)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
