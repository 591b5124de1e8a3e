#pragma once
// Puts the process's numeric locale under a decimal comma for one scope, so a test can
// show that fixed-format numbers keep their point whatever LC_NUMERIC says. Uses an
// installed locale, else one compiled from the system's locale sources into a private
// folder; `active()` is false when neither is possible on this machine.

#include <string>

namespace brinkvault::testsupport {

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
