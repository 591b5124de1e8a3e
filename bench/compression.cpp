// LZFSE codec speed (bytes of original data per second, both ways) and compression ratio
// (compressed size as a percentage of the original) on the reference fixtures.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/compression/LZFSE.h"

using namespace brinkvault::platform;

namespace {

// 1 MiB from a fixed-seed generator: data that does not compress, the same on every run.
Data randomBytes() {
    // A fixed seed makes the bytes identical on every run; each 64-bit draw fills eight
    // consecutive bytes, lowest byte first.
    std::mt19937_64 generator(20250131);
    // 1 << 20 is 1,048,576, a multiple of 8, so the word-by-word loop below writes every byte and
    // never indexes past the end.
    Data bytes(1 << 20);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 8) {
        const std::uint64_t word = generator();
        for (std::size_t byte = 0; byte < 8; ++byte) bytes[offset + byte] = static_cast<std::uint8_t>(word >> (8 * byte));
    }
    return bytes;
}

// Loads each fixture at most once per process and caches it, so file reading stays outside every
// timed loop. The returned reference stays valid because std::map does not move its nodes on later
// inserts. Throws std::runtime_error when a file fixture cannot be opened.
const Data& fixture(const std::string& name) {
    static std::map<std::string, Data> loaded;
    auto found = loaded.find(name);
    // random-1m is generated in memory rather than read, so it needs no .bin file on disk.
    if (found == loaded.end() && name == "random-1m") found = loaded.emplace(name, randomBytes()).first;
    if (found == loaded.end()) {
        // Every other name maps to BV_FIXTURES_DIR/lzfse/<name>.bin; for example, "tiny" reads
        // .../lzfse/tiny.bin.
        const std::string path = std::string(BV_FIXTURES_DIR) + "/lzfse/" + name + ".bin";
        std::ifstream file(path, std::ios::binary);
        if (!file) throw std::runtime_error("missing fixture " + path);
        found = loaded.emplace(name, Data(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())).first;
    }
    return found->second;
}

// Times compress on one fixture and reports the stream size from the last iteration in the
// counters.
void compressFixture(benchmark::State& state, const std::string& name) {
    const Data& original = fixture(name);
    std::size_t compressedBytes = 0;
    for (auto _ : state) {
        const Data stream = compression::compress(original);
        compressedBytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    // Throughput counts original bytes, not stream bytes, so compress and decompress figures share
    // one scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
    // For example, a 1,000,000-byte fixture that compresses to 250,000 bytes reports ratio_pct 25.
    state.counters["ratio_pct"] = 100.0 * static_cast<double>(compressedBytes) / static_cast<double>(original.size());
    state.counters["compressed_bytes"] = static_cast<double>(compressedBytes);
}

void decompressFixture(benchmark::State& state, const std::string& name) {
    const Data& original = fixture(name);
    // The input is compressed once before timing, so only decompress is measured, on this codec's
    // own output.
    const Data stream = compression::compress(original);
    for (auto _ : state) {
        const Data decoded = compression::decompress(stream);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
    state.counters["ratio_pct"] = 100.0 * static_cast<double>(stream.size()) / static_cast<double>(original.size());
}

// The reference encoder's streams, which use distance reuse and block layouts of their own.
void decompressReferenceStream(benchmark::State& state, const std::string& name) {
    // The original is loaded only for its size, which sets the throughput and the ratio's
    // denominator; the .lzfse stream is read straight from disk and is not cached.
    const Data& original = fixture(name);
    const std::string path = std::string(BV_FIXTURES_DIR) + "/lzfse/" + name + ".lzfse";
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    const Data stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        const Data decoded = compression::decompress(stream);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * original.size()));
    state.counters["ratio_pct"] = 100.0 * static_cast<double>(stream.size()) / static_cast<double>(original.size());
}

// The immediately invoked lambda registers the benchmarks during static initialisation; the int
// exists only to force that call. Fixtures load lazily on first use inside each benchmark.
const int registered = [] {
    // Every fixture is compressed, so the closing size of each one can be compared.
    for (const char* name : {"text-2m", "text-400k", "json-large", "json-medium", "json-small", "json-lzvn", "zeros-1m",
                             "mixed", "random-5000", "random-1m", "short-text", "tiny"}) {
        benchmark::RegisterBenchmark((std::string("Compress/") + name).c_str(), compressFixture, std::string(name))
            ->Unit(benchmark::kMillisecond);
    }
    // Decompression runs only on these five fixtures, once from this codec's stream and once from
    // the reference encoder's .lzfse file.
    for (const char* name : {"text-2m", "text-400k", "json-large", "zeros-1m", "mixed"}) {
        benchmark::RegisterBenchmark((std::string("Decompress/") + name).c_str(), decompressFixture, std::string(name))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecompressReference/") + name).c_str(), decompressReferenceStream,
                                     std::string(name))
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace
