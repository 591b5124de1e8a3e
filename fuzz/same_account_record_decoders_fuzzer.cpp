// Builds a same-account record from arbitrary bytes and hands it to the required-field
// check and to every record decoder. The first byte picks the record type; then each
// field is a byte choosing its name, a byte choosing its kind (text, integer, double,
// date or bytes) and a length-prefixed value. The last byte's low bits pick the payload
// encoding and whether the stored hash is made to match the blob, so the JSON decoding
// behind the digest check is reached too. Decoders may throw; they must never crash.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "SameAccountRecordFuzzing.h"

namespace {

using namespace brinkvault::fuzzing::same_account_records;

template <typename Call>
void expectNoCrash(Call call) {
    try {
        call();
    } catch (const std::exception&) {
        // Every failure a decoder may report is a std::exception; anything else aborts.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Reader reader(std::span<const std::uint8_t>(data, size - 1));
    const std::uint8_t control = data[size - 1];
    ck::Record record(std::string(recordTypes[reader.byte() % std::size(recordTypes)]),
                      ck::RecordID("fuzz", Codec::zoneID()));
    while (!reader.atEnd()) setFuzzField(reader, record);
    if (control & 4) matchHashes(record, control);

    (void)Codec::missingRequiredFields(record);
    expectNoCrash([&] { (void)Codec::decodeSourceDevice(record); });
    expectNoCrash([&] { (void)Codec::decodeHotSnapshot(record); });
    expectNoCrash([&] { (void)Codec::decodeSessionDescriptor(record); });
    expectNoCrash([&] { (void)Codec::decodeTranscriptBundle(record); });
    expectNoCrash([&] { (void)Codec::decodeNotifyEvent(record); });
    expectNoCrash([&] { (void)Codec::decodeSessionDescriptorTombstoneRowID(record); });
    expectNoCrash([&] { (void)Codec::decodeTranscriptBundleTombstoneRowID(record); });
    expectNoCrash([&] { (void)Codec::decodeNotifyEventTombstoneEnvelopeID(record); });
    return 0;
}
