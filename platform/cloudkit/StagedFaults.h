#pragma once
// Operation faults kept in a small rule file in the cloud home
// ("cloudkit/staged-faults.sqlite"), so a test can fault the operations of another
// process that shares the cloud home. Internal to platform/cloudkit; tests use
// FaultInjector::stageOperationFault.
// Thread-safe; taking a fault is one transaction, so two processes never both use
// up the same last turn of a rule.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/cloudkit/CloudKitError.h"

namespace brinkvault::platform::cloudkit {

enum class OperationKind;
enum class DatabaseScope;
enum class FaultTiming;
struct OperationMatch;

namespace stagedfaults {

struct Taken {
    CloudKitError error;
    FaultTiming timing;
};

// The form a device home is compared in: lexically normal, no trailing separator.
std::string deviceHomeKey(const std::filesystem::path& deviceHome);

// Adds a rule; `times` of FaultInjector::always never runs out. Throws CloudKitError
// when the file cannot be written.
void stage(const std::filesystem::path& cloudHome, const CloudKitError& error, const OperationMatch& match,
           std::size_t times, FaultTiming timing);

// Removes every rule of the cloud home (nothing to do when there is no file).
void clear(const std::filesystem::path& cloudHome);

// The first rule, in the order staged, that matches the operation, with one turn
// used up. No value when none matches, when there is no file, or when it cannot be
// read (a damaged file faults nothing rather than failing the service).
std::optional<Taken> take(const std::filesystem::path& cloudHome, OperationKind kind, DatabaseScope scope,
                          const std::string& containerIdentifier, const std::optional<std::string>& account,
                          const std::filesystem::path& deviceHome);

} // namespace stagedfaults
} // namespace brinkvault::platform::cloudkit
