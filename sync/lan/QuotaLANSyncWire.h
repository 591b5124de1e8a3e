#pragma once
// The one JSON form of every LAN wire message and all it carries (manifest, references,
// bundles, payloads, acknowledgements): compact, keys in declaration order, dates as
// ISO 8601 UTC text to the whole second, the same as in the bookkeeping files. Both
// peers must use one form; keeping it in one place keeps them in step.

#include "platform/JSON.h"

namespace brinkvault {

// What a LAN store mutation did: wrote its change, or returned at once (a blank token
// or cursor, a missing hint, …) without reading or writing.
enum class QuotaLANSyncChange { applied, ignored };

namespace QuotaLANSyncWire {

platform::JSONEncoder encoder();
platform::JSONDecoder decoder();

} // namespace QuotaLANSyncWire

} // namespace brinkvault
