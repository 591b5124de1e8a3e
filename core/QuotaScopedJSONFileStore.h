#pragma once
// One small value kept in a scoped file of the app-group container
// ("<prefix><normalised scope>.json", see QuotaScopedFile): pretty-printed with sorted
// keys and ISO 8601 dates. Loads are lenient and answer Value::empty(); each save
// replaces the file whole, so concurrent saves leave the last one. Keeps nothing in
// memory; any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/QuotaScopedFile.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"

namespace brinkvault {

template <typename Value>
class QuotaScopedJSONFileStore {
public:
    // Touches no file. Scopes that differ only in case or surrounding white space share a file.
    QuotaScopedJSONFileStore(QuotaSyncConfiguration configuration, std::string scope, const char* fileNamePrefix,
                             std::uint64_t maximumFileBytes)
        : configuration_(std::move(configuration)), scope_(std::move(scope)), fileNamePrefix_(fileNamePrefix),
          maximumFileBytes_(maximumFileBytes) {
        encoder_.prettyPrinted = true;
        encoder_.sortedKeys = true;
        encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
        decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    }

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::string& scope() const { return scope_; }

    // Throws QuotaSnapshotStoreError (missingAppGroupContainer), then QuotaScopedFileNameError.
    std::filesystem::path fileURL() const { return QuotaScopedFile::fileURL(configuration_, fileNamePrefix_, scope_); }

    // The stored value; Value::empty() when there is no container, no file, it cannot be
    // read, is larger than the cap or does not decode, or the scope is refused.
    Value load() const {
        return QuotaScopedFile::loadOr(Value::empty(), configuration_, fileNamePrefix_, scope_, maximumFileBytes_,
                                       decoder_);
    }

protected:
    // A complete new file or nothing; no folder is created. Throws what fileURL throws,
    // encoder and file errors; a failure leaves the previous file as it was.
    void write(const Value& value) const {
        const platform::Data bytes = encoder_.encode(value);
        platform::FileSystem::writeAtomically(fileURL(), bytes);
    }

private:
    QuotaSyncConfiguration configuration_;
    std::string scope_;
    const char* fileNamePrefix_;
    std::uint64_t maximumFileBytes_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
