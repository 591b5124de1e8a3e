#include "core/QuotaSyncObservationJSONLWriter.h"

#include <atomic>

#include <utility>

#include "platform/FileError.h"
#include "platform/FileSystem.h"

namespace brinkvault {

namespace FileSystem = platform::FileSystem;

namespace {

// The log holds diagnostics of this device only; nobody else needs to read it.
constexpr unsigned logFileMode = 0600;

} // namespace

QuotaSyncObservationJSONLWriter::QuotaSyncObservationJSONLWriter() : queue_(queueLabel) {}

QuotaSyncObservationJSONLWriter::~QuotaSyncObservationJSONLWriter() {
    queue_.sync([this] {
        flush();
        lifetime_.reset();
    });
}

namespace {
// Set once shared() has made the writer, so a test can drain it without creating it.
std::atomic<QuotaSyncObservationJSONLWriter*> createdSharedWriter{nullptr};
} // namespace

QuotaSyncObservationJSONLWriter& QuotaSyncObservationJSONLWriter::shared() {
    static QuotaSyncObservationJSONLWriter& writer = [] () -> QuotaSyncObservationJSONLWriter& {
        auto* made = new QuotaSyncObservationJSONLWriter();
        createdSharedWriter.store(made);
        return *made;
    }();
    return writer;
}

void QuotaSyncObservationJSONLWriter::drainSharedIfCreated() {
    QuotaSyncObservationJSONLWriter* writer = createdSharedWriter.load();
    if (writer == nullptr) return;
    writer->queue().sync([writer] { writer->flush(); });
}

std::filesystem::path QuotaSyncObservationJSONLWriter::defaultFileURL() {
    return FileSystem::applicationSupportDirectory() / "Brinkvault" / "Diagnostics" / "sync_observation.jsonl";
}

void QuotaSyncObservationJSONLWriter::submit(platform::Data line) {
    queue_.async([this, line = std::move(line)]() mutable { append(std::move(line)); });
}

void QuotaSyncObservationJSONLWriter::append(platform::Data line) {
    buffer_.push_back(std::move(line));
    if (static_cast<std::int64_t>(buffer_.size()) >= bufferThreshold) {
        flush();
    } else {
        scheduleFlush();
    }
}

void QuotaSyncObservationJSONLWriter::scheduleFlush() {
    if (pendingFlush_) return;
    std::weak_ptr<int> alive = lifetime_;
    pendingFlush_ = platform::DispatchWorkItem::make([this, alive] {
        if (alive.lock()) flush();
    });
    queue_.asyncAfter(flushIntervalSeconds, pendingFlush_);
}

std::filesystem::path QuotaSyncObservationJSONLWriter::resolvedFileURL() {
    if (!fileURL_) fileURL_ = defaultFileURL();
    return *fileURL_;
}

void QuotaSyncObservationJSONLWriter::flush() {
    // 1. Whatever armed the delayed flush is written now.
    if (pendingFlush_) {
        pendingFlush_->cancel();
        pendingFlush_.reset();
    }
    // 2. Nothing to write.
    if (buffer_.empty()) return;

    // 3. Empty the buffer first and only then open the file: a batch that fails is not written again.
    std::size_t payloadSize = 0;
    for (const auto& line : buffer_) payloadSize += line.size() + 1;
    platform::Data payload;
    payload.reserve(payloadSize);
    for (const auto& line : buffer_) {
        payload.insert(payload.end(), line.begin(), line.end());
        payload.push_back('\n');
    }
    buffer_.clear();

    // 4.–6. The log and its folder are created again if something removed them.
    const std::filesystem::path path = resolvedFileURL();
    try {
        FileSystem::createDirectory(path.parent_path(), true, 0700);
    } catch (const platform::FileError&) {
    }
    // Only a log that is missing (or a link to nothing) is made anew: one that could not be
    // looked at (an I/O error) is not replaced by an empty file.
    bool logIsMissing = false;
    try {
        const auto item = FileSystem::itemType(path); // the link itself
        logIsMissing = item == FileSystem::ItemType::none ||
                       (item == FileSystem::ItemType::symbolicLink && !FileSystem::fileExists(path));
    } catch (const platform::FileError&) {
    }
    if (logIsMissing) {
        try {
            FileSystem::writeAtomically(path, {}, logFileMode, FileSystem::Flush::none);
        } catch (const platform::FileError&) {
        }
    }

    // 7. The size test comes before the batch is added, so the log may pass the limit by one batch.
    try {
        const auto size = FileSystem::fileSize(path);
        if (size > static_cast<std::uint64_t>(maxFileSizeBytes)) {
            const std::filesystem::path rotated = path.string() + ".1";
            try {
                FileSystem::removeItem(rotated);
            } catch (const platform::FileError&) {
            }
            // The empty log replaces the old one only once the old one has moved: after a
            // failed move the batch goes on the old log, which keeps what it holds.
            bool moved = false;
            try {
                FileSystem::moveItem(path, rotated);
                moved = true;
            } catch (const platform::FileError&) {
            }
            if (moved) {
                try {
                    FileSystem::writeAtomically(path, {}, logFileMode, FileSystem::Flush::none);
                } catch (const platform::FileError&) {
                }
            }
        }
    } catch (const platform::FileError&) {
        // No size, no rotation this time.
    }

    // 8. One append of the whole batch; a batch that cannot be written is dropped.
    try {
        FileSystem::appendToFile(path, payload);
    } catch (const platform::FileError&) {
    }
}

} // namespace brinkvault
