#pragma once
// The coders and the folder shared by the session files of the app-group container
// (archive, import checkpoints): pretty-printed JSON with sorted keys and ISO-8601 dates,
// in the container or the caller's override folder.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/JSON.h"

namespace brinkvault {

platform::JSONEncoder sessionFileEncoder();
platform::JSONDecoder sessionFileDecoder();

// The override when set, else the app group's container; throws
// QuotaSnapshotStoreError::missingAppGroupContainer.
std::filesystem::path sessionFileContainer(const std::string& appGroupID,
                                           const std::optional<std::filesystem::path>& containerURLOverride);

} // namespace brinkvault
