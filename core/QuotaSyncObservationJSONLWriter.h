#pragma once
// Appends sync observation lines to this process's diagnostics log
// (Application Support/Brinkvault/Diagnostics/sync_observation.jsonl), in batches, on its
// own serial queue, so that recording threads never wait for the file. The log is rotated
// to one older generation (".1") once it has grown past 50 MiB. Failures are dropped.
//
// Threading: buffer, pending flush and file location are touched only on queue(); append,
// flush and scheduleFlush must run there. submit() may be called from any thread.
// shared() lives until the process exits and is never destroyed, so its queue is never torn
// down by static destruction while lines may still arrive. Other instances (tests) flush
// what they buffered, synchronously, when destroyed; they must not be destroyed by work on
// their own queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Data.h"
#include "platform/DispatchWorkItem.h"
#include "platform/SerialQueue.h"

namespace brinkvault {

class QuotaSyncObservationJSONLWriter {
public:
    static constexpr const char* queueLabel = "com.plov.brinkvault.sync-obs-jsonl";
    static constexpr std::int64_t bufferThreshold = 20;
    static constexpr double flushIntervalSeconds = 2.0;
    static constexpr std::int64_t maxFileSizeBytes = 52428800; // 50 × 1024 × 1024

    QuotaSyncObservationJSONLWriter();
    ~QuotaSyncObservationJSONLWriter();
    QuotaSyncObservationJSONLWriter(const QuotaSyncObservationJSONLWriter&) = delete;
    QuotaSyncObservationJSONLWriter& operator=(const QuotaSyncObservationJSONLWriter&) = delete;

    // The process's writer, created on first use (thread-safe) and never destroyed.
    static QuotaSyncObservationJSONLWriter& shared();
    // Writes what the shared writer buffered and cancels its armed flush, waiting on its
    // queue; does nothing (and starts no thread) when shared() was never called. For tests
    // that move the device home: a delayed flush would otherwise read the home's location
    // while the test changes it.
    static void drainSharedIfCreated();

    // Application Support/Brinkvault/Diagnostics/sync_observation.jsonl of this device home.
    static std::filesystem::path defaultFileURL();

    platform::SerialQueue& queue() { return queue_; }

    // Hands one encoded line (without its line feed) to the queue and returns at once.
    void submit(platform::Data line);

    // On queue() only. Buffers the line; the 20th buffered line writes the batch at once,
    // otherwise a flush is armed for 2.0 s after the first line of the batch.
    void append(platform::Data line);
    // On queue() only. Cancels the armed flush and writes every buffered line in one append.
    void flush();
    // On queue() only. Arms the delayed flush unless one is armed already: a later line never
    // postpones it.
    void scheduleFlush();

private:
    std::filesystem::path resolvedFileURL();

    std::vector<platform::Data> buffer_;
    std::shared_ptr<platform::DispatchWorkItem> pendingFlush_;
    std::optional<std::filesystem::path> fileURL_;
    // Delayed flushes hold this weakly, so one that comes due after the writer is gone does nothing.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    // Declared last so that it is destroyed first, while the state its work touches still exists.
    platform::SerialQueue queue_;
};

} // namespace brinkvault
