#pragma once
// The "C" locale for the calling thread, so that the C library and the libraries we call
// read and write numbers with a decimal point whatever the process's locale says (a
// program embedding the core may have run setlocale(LC_ALL, "") and have a decimal comma).
// Only the calling thread switches: other threads keep their locale.

#include <locale.h>

namespace brinkvault::platform {

// Every category "C"; made once, shared by every thread, never freed.
locale_t cLocale();

// Puts the calling thread under cLocale() for its lifetime and gives it back the locale it
// had before, be it the process's or another thread locale. Scopes nest.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

} // namespace brinkvault::platform
