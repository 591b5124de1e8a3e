#pragma once
// The check every session record fuzzer runs: decoding arbitrary bytes in both date
// forms either fails with a system error or gives a value whose encoding is a fixed point.

#include <string>
#include <string_view>

#include "platform/JSON.h"

namespace brinkvault::fuzzing {

template <typename Record>
void checkRecordRoundTrip(std::string_view input) {
    for (const auto strategy : {platform::DateCodingStrategy::deferredToDate, platform::DateCodingStrategy::iso8601}) {
        platform::JSONDecoder decoder;
        decoder.dateDecodingStrategy = strategy;
        platform::JSONEncoder encoder;
        encoder.dateEncodingStrategy = strategy;
        try {
            const Record decoded = decoder.decode<Record>(input);
            const std::string encoded = encoder.encodeToString(decoded);
            const Record again = decoder.decode<Record>(encoded);
            if (encoder.encodeToString(again) != encoded) __builtin_trap();
        } catch (const Error&) {
            // Malformed input, or a date the ISO form cannot write: a clean failure.
        }
    }
}

} // namespace brinkvault::fuzzing
