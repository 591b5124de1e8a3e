#include "support/NumericLocale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace brinkvault::testsupport {

namespace {

namespace fs = std::filesystem;

// "de_DE.UTF-8" → the source "de_DE" and the character map "UTF-8".
std::pair<std::string, std::string> localeSourceAndCharmap(const std::string& name) {
    const auto dot = name.find('.');
    if (dot == std::string::npos) return {name, "UTF-8"};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool isPlainLocaleName(const std::string& name) {
    if (name.empty()) return false;
    for (const char character : name) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '_' || character == '.' ||
                             character == '-' || character == '@';
        if (!allowed) return false;
    }
    return name.front() != '.';
}

// Where the locales this run compiles are kept, for every process of it.
fs::path compiledLocalesFolder() { return fs::path(testing::TempDir()) / ("bv-locales-" + std::to_string(getuid())); }

// The folder holding `name` compiled, made once and shared by every process of the run:
// each compiles into a folder of its own and renames it into place, so none reads a half.
std::optional<fs::path> compiledLocaleFolder(const std::string& name) {
    if (!isPlainLocaleName(name)) return std::nullopt;
    const fs::path folder = compiledLocalesFolder();
    const fs::path compiled = folder / name;
    if (fs::exists(compiled / "LC_NUMERIC")) return folder;
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path building = folder / ("." + name + "." + std::to_string(getpid()) + "." +
                                        std::to_string(std::random_device{}()));
    const auto [source, charmap] = localeSourceAndCharmap(name);
    const std::string command = "localedef -i '" + source + "' -f '" + charmap + "' '" + building.string() +
                                "' >/dev/null 2>&1";
    // localedef may warn, and fail, and still write the categories we need.
    [[maybe_unused]] const int status = std::system(command.c_str());
    if (fs::exists(building / "LC_NUMERIC")) {
        fs::rename(building, compiled, error); // another process may have been first: theirs is as good
    }
    fs::remove_all(building, error);
    if (fs::exists(compiled / "LC_NUMERIC")) return folder;
    return std::nullopt;
}

bool switchTo(int category, const std::string& name) {
    if (std::setlocale(category, name.c_str()) != nullptr) return true;
    const auto folder = compiledLocaleFolder(name);
    if (!folder) return false;
    // LOCPATH only while switching: the loaded locale stays, and later switches to
    // installed locales still find them.
    setenv("LOCPATH", folder->c_str(), 1);
    const bool switched = std::setlocale(category, name.c_str()) != nullptr;
    unsetenv("LOCPATH");
    return switched;
}

// Back to a locale the process had before (a name setlocale gave, for LC_ALL perhaps one
// per category): installed, or compiled earlier in this run, which is found only there.
void switchBack(int category, const std::string& name) {
    if (std::setlocale(category, name.c_str()) != nullptr) return;
    setenv("LOCPATH", compiledLocalesFolder().c_str(), 1);
    std::setlocale(category, name.c_str());
    unsetenv("LOCPATH");
}

bool switchToCommaLocale(int category) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(category, name) != nullptr) return true;
    }
    return switchTo(category, "de_DE.UTF-8");
}

} // namespace

bool setProcessLocale(const std::string& name) { return switchTo(LC_ALL, name); }

bool applyProcessLocaleFromEnvironment() {
    const char* name = std::getenv(processLocaleVariable);
    if (name == nullptr || *name == '\0') return true;
    if (setProcessLocale(name)) return true;
    std::fprintf(stderr, "%s names the locale \"%s\", which is neither installed nor can be compiled here\n",
                 processLocaleVariable, name);
    return false;
}

ScopedProcessLocale::ScopedProcessLocale(const std::string& name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = setProcessLocale(name);
}

// The name LC_ALL gave back names every category, mixed or not, so one call restores them all.
ScopedProcessLocale::~ScopedProcessLocale() {
    if (active_) switchBack(LC_ALL, previous_);
}

ScopedCommaDecimalNumericLocale::ScopedCommaDecimalNumericLocale()
    : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = switchToCommaLocale(LC_NUMERIC);
}

ScopedCommaDecimalNumericLocale::~ScopedCommaDecimalNumericLocale() { restore(); }

void ScopedCommaDecimalNumericLocale::restore() {
    if (!active_) return;
    switchBack(LC_NUMERIC, previous_);
    active_ = false;
}

} // namespace brinkvault::testsupport
