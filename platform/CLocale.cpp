/*
 * Builds one shared "C" locale on first use and swaps it onto the calling thread for a scope's
 * lifetime.
 */
#include "platform/CLocale.h"

namespace brinkvault::platform {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

CLocaleScope::CLocaleScope() : previous_(uselocale(cLocale())) {}

CLocaleScope::~CLocaleScope() { uselocale(previous_); }

} // namespace brinkvault::platform
