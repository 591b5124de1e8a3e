#pragma once
// Imports the widget snapshot that the Dialkite application writes into its own app-group
// container, as a QuotaSnapshot of this system: Dialkite's providers and window slots are
// mapped onto our providers, windows, semantics, strategies, labels and display order.
// Keeps no state and writes nothing; a failure leaves no trace and there is no partial
// result. Calls from several threads are independent.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/QuotaSnapshot.h"
#include "platform/Data.h"

namespace brinkvault {

// Where Dialkite keeps its widget snapshot on this device.
namespace PathProvider {
// $BRINKVAULT_HOME/GroupContainers/<Dialkite's app group>/widget-snapshot.json, resolved
// on first use and kept for the life of the process. The group is the bundle information
// key "DialkiteAppGroupID" when it is one safe path component, else
// dialkiteDefaultAppGroupID. A property list that is there but could not be read
// (platform::Bundle::mainIfReadable) resolves nothing: that call answers the default
// group's file (a reference valid on the calling thread), and the next reads the list
// again.
const std::filesystem::path& defaultDialkiteWidgetSnapshot();
inline constexpr std::string_view dialkiteDefaultAppGroupID = "group.com.example.dialkite";
} // namespace PathProvider

class DialkiteSnapshotImporter {
public:
    // Reads the whole file; throws the read error unchanged.
    using FileReader = std::function<platform::Data(const std::filesystem::path&)>;
    // Blocks the calling thread for the given seconds.
    using Sleeper = std::function<void(double seconds)>;

    // The file is another program's: at most this many bytes are read (more is
    // fileReadTooLarge, which is not retried).
    static constexpr std::uint64_t maximumFileBytes = 8ull * 1024 * 1024;
    static constexpr double transientRetryDelaySeconds = 0.15;

    // Reads through platform::FileSystem::readFile (regular files only, never blocking)
    // and sleeps the real thread.
    DialkiteSnapshotImporter();
    DialkiteSnapshotImporter(FileReader reader, Sleeper sleeper);

    // Reads the file (one retry after 0.15 s when the first read fails transiently),
    // decodes it and normalises it. Throws the read error (platform::FileError or the
    // reader's own) or the decoding error (platform::DecodingError) unchanged.
    QuotaSnapshot loadAndNormalize(const std::filesystem::path& sourceURL) const;

    // Decoding and normalisation alone, for bytes already in memory.
    static QuotaSnapshot decodeAndNormalize(std::string_view bytes);

    // PathProvider::defaultDialkiteWidgetSnapshot().
    static const std::filesystem::path& defaultSourceURL();

    // Code 259 (a read of a file whose contents are corrupt) or EINTR, the error's own or
    // the one underneath it.
    static bool isTransientReadError(const std::exception& error);

private:
    FileReader reader_;
    Sleeper sleeper_;
};

} // namespace brinkvault
