#pragma once
// Puts the process under a locale whose numbers are written with a decimal comma, for one
// scope or for a whole test program, so a test can show that fixed-format numbers keep their
// point whatever the locale says. Uses an installed locale, else one compiled from the
// system's locale sources; `active()` is false when neither is possible on this machine.

#include <string>

namespace brinkvault::testsupport {

// The environment variable that names the locale a test program puts every category under
// before its first test, as a program embedding the core has it after a toolkit's
// setlocale(LC_ALL, ""). CI runs the suite a second time with "ps_AF.UTF-8".
inline constexpr const char* processLocaleVariable = "BV_TEST_PROCESS_LOCALE";

// Sets every category of the process's locale to `name` ("de_DE.UTF-8"). A locale that is
// not installed is compiled once with localedef into a folder below the test temporary
// directory that the suite's processes share. False, changing nothing, when neither works.
bool setProcessLocale(const std::string& name);

// Reads processLocaleVariable and applies it; false (with a message on standard error)
// when it names a locale that cannot be had, so a run meant for that locale never passes
// in another.
bool applyProcessLocaleFromEnvironment();

// Puts every category under `name` for one scope (as setProcessLocale does) and the previous
// categories back at its end. `active()` is false, changing nothing, when the locale cannot
// be had.
class ScopedProcessLocale {
public:
    explicit ScopedProcessLocale(const std::string& name);
    ~ScopedProcessLocale();
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

class ScopedCommaDecimalNumericLocale {
public:
    ScopedCommaDecimalNumericLocale();
    ~ScopedCommaDecimalNumericLocale();
    ScopedCommaDecimalNumericLocale(const ScopedCommaDecimalNumericLocale&) = delete;
    ScopedCommaDecimalNumericLocale& operator=(const ScopedCommaDecimalNumericLocale&) = delete;

    bool active() const { return active_; }
    // Puts the previous numeric locale back before the scope ends.
    void restore();

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace brinkvault::testsupport
