/*
 * Gives a test a fresh home folder under /tmp and points the three BRINKVAULT variables at it,
 * recording their previous values first. environmentValue keeps "unset" apart from "set to empty",
 * so restore can put back exactly what was there. Before the variables change, and again before
 * they are restored, the shared observation writer is drained. At the end the tree is made
 * writable and removed without throwing.
 */
#include "support/TemporaryHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/QuotaSyncObservationJSONLWriter.h"

namespace brinkvault::testsupport {
namespace {

std::optional<std::string> environmentValue(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// Folders a test made read-only or unreadable would stop the removal.
void makeRemovable(const std::filesystem::path& root) {
    std::error_code error;
    ::chmod(root.c_str(), 0700);
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        // Symlinked folders are skipped, so chmod never reaches outside the tree.
        if (entry->is_directory(error) && !entry->is_symlink(error)) ::chmod(entry->path().c_str(), 0700);
    }
}

} // namespace

TemporaryHome::TemporaryHome()
    : previousHome_(environmentValue("BRINKVAULT_HOME")),
      previousCloudHome_(environmentValue("BRINKVAULT_CLOUD_HOME")),
      previousAccount_(environmentValue("BRINKVAULT_ACCOUNT")) {
    std::string pattern = "/tmp/bv-home-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700. The Cloud folder
    // itself is not created; only its path is exported.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary home");
    path_ = pattern;
    // The shared observation writer finds the home on its own queue; let it finish first.
    QuotaSyncObservationJSONLWriter::drainSharedIfCreated();
    ::setenv("BRINKVAULT_HOME", path_.c_str(), 1);
    ::setenv("BRINKVAULT_CLOUD_HOME", cloudPath().c_str(), 1);
    ::setenv("BRINKVAULT_ACCOUNT", "local", 1);
}

TemporaryHome::~TemporaryHome() {
    QuotaSyncObservationJSONLWriter::drainSharedIfCreated();
    restore("BRINKVAULT_HOME", previousHome_);
    restore("BRINKVAULT_CLOUD_HOME", previousCloudHome_);
    restore("BRINKVAULT_ACCOUNT", previousAccount_);
    makeRemovable(path_);
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

} // namespace brinkvault::testsupport
