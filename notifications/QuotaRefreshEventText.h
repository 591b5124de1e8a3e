#pragma once
// The instant texts shared by the refresh-event identifier, its envelope and
// the recovery grouping.

#include <string>

#include "platform/Date.h"

namespace brinkvault {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, the fraction dropped. An instant that is not
// finite or lies outside the years 0000–9999 has no such text and gives empty
// text, which the identifier normalises to "unknown".
std::string refreshEventISOText(platform::Date date);

} // namespace brinkvault
