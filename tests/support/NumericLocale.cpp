#include "support/NumericLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace brinkvault::testsupport {

namespace {

bool switchToInstalledCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    }
    return false;
}

bool switchToCompiledCommaLocale() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("bv-locales-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path compiled = folder / "de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + compiled.string() + "' >/dev/null 2>&1";
    // localedef may warn and still write the categories we need.
    const bool built = std::system(command.c_str()) == 0 || std::filesystem::exists(compiled / "LC_NUMERIC");
    bool switched = false;
    if (built) {
        setenv("LOCPATH", folder.c_str(), 1);
        switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        unsetenv("LOCPATH");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return switched;
}

} // namespace

ScopedCommaDecimalNumericLocale::ScopedCommaDecimalNumericLocale()
    : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = switchToInstalledCommaLocale() || switchToCompiledCommaLocale();
}

ScopedCommaDecimalNumericLocale::~ScopedCommaDecimalNumericLocale() { restore(); }

void ScopedCommaDecimalNumericLocale::restore() {
    if (!active_) return;
    std::setlocale(LC_NUMERIC, previous_.c_str());
    active_ = false;
}

} // namespace brinkvault::testsupport
