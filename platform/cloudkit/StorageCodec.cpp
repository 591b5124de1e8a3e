/*
 * Encodes record field lists and subscriptions as bytes and decodes them back. Writer appends to a
 * buffer. Reader walks a buffer with a position, and every read returns false instead of passing
 * the end. Each encoded blob opens with a magic byte and a format version. Counts and lengths are
 * base-128 varints, numbers, doubles and dates are eight little-endian bytes, and text and bytes
 * are length-prefixed. Each value starts with a one-byte tag, and a list may hold only non-list
 * values. The public decoders reject a buffer that is not consumed exactly.
 */
#include "platform/cloudkit/StorageCodec.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace brinkvault::platform::cloudkit::storage {
namespace {

// The two magic bytes keep a field blob from being read as a subscription or the other way round;
// decoders also require the version byte to equal formatVersion exactly.
constexpr std::uint8_t fieldsMagic = 'F';
constexpr std::uint8_t subscriptionMagic = 'S';
constexpr std::uint8_t formatVersion = 1;
// Conjunctions nest; a damaged row must not recurse without end.
constexpr int maximumPredicateDepth = 64;

// These tag numbers are what the decoders switch on, so changing one makes existing encoded rows
// unreadable.
enum class ValueTag : std::uint8_t { text = 1, int64 = 2, doubleValue = 3, date = 4, bytes = 5, reference = 6, list = 7 };

class Writer {
public:
    void byte(std::uint8_t value) { data_.push_back(value); }
    // Seven bits per byte, lowest first, with the high bit set while more bytes follow: 300 is
    // written as 0xAC then 0x02.
    void varint(std::uint64_t value) {
        while (value >= 0x80) {
            data_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        data_.push_back(static_cast<std::uint8_t>(value));
    }
    void fixed64(std::uint64_t value) {
        // Lowest byte first, independent of the host's byte order; Reader::fixed64 reassembles
        // them in the same order.
        for (int shift = 0; shift < 64; shift += 8) data_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void bytes(const std::uint8_t* source, std::size_t size) {
        varint(size);
        data_.insert(data_.end(), source, source + size);
    }
    void text(const std::string& value) { bytes(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()); }
    // A presence byte of 1 or 0, then the text only when it is present.
    void optionalText(const std::optional<std::string>& value) {
        byte(value ? 1 : 0);
        if (value) text(*value);
    }
    // Moves the buffer out, leaving the writer empty.
    Data take() { return std::move(data_); }

private:
    Data data_;
};

class Reader {
public:
    // Holds a reference, so the Data must outlive the Reader.
    explicit Reader(const Data& data) : data_(data) {}

    bool atEnd() const { return position_ == data_.size(); }
    bool byte(std::uint8_t& value) {
        if (position_ >= data_.size()) return false;
        value = data_[position_++];
        return true;
    }
    bool varint(std::uint64_t& value) {
        value = 0;
        // At most ten bytes, for shifts 0 through 63; ten bytes that all have the high bit set
        // return false.
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t part = 0;
            if (!byte(part)) return false;
            value |= static_cast<std::uint64_t>(part & 0x7f) << shift;
            if ((part & 0x80) == 0) return true;
        }
        return false;
    }
    bool fixed64(std::uint64_t& value) {
        // position_ only moves forward by checked amounts, so this subtraction cannot wrap.
        if (data_.size() - position_ < 8) return false;
        value = 0;
        // Walks from the eighth byte down so the byte at position_ ends in the low bits, matching
        // Writer::fixed64.
        for (int index = 7; index >= 0; --index) value = (value << 8) | data_[position_ + static_cast<std::size_t>(index)];
        position_ += 8;
        return true;
    }
    // A length is checked against what is left before anything is allocated.
    bool length(std::size_t& value) {
        std::uint64_t raw = 0;
        // A length of 1000 with 10 bytes left fails here, before any string or vector is sized
        // from it.
        if (!varint(raw) || raw > data_.size() - position_) return false;
        value = static_cast<std::size_t>(raw);
        return true;
    }
    bool text(std::string& value) {
        std::size_t size = 0;
        if (!length(size)) return false;
        value.assign(reinterpret_cast<const char*>(data_.data() + position_), size);
        position_ += size;
        return true;
    }
    bool bytes(Data& value) {
        std::size_t size = 0;
        if (!length(size)) return false;
        value.assign(data_.begin() + static_cast<std::ptrdiff_t>(position_),
                     data_.begin() + static_cast<std::ptrdiff_t>(position_ + size));
        position_ += size;
        return true;
    }
    bool optionalText(std::optional<std::string>& value) {
        std::uint8_t present = 0;
        // Any presence byte other than 0 or 1 is treated as damage.
        if (!byte(present) || present > 1) return false;
        if (!present) {
            value.reset();
            return true;
        }
        std::string content;
        if (!text(content)) return false;
        value = std::move(content);
        return true;
    }
    // Callers check the length first (length()).
    bool skip(std::size_t size) {
        if (size > data_.size() - position_) return false;
        position_ += size;
        return true;
    }
    // Counts of items are bounded by the bytes left, one byte per item at least.
    bool count(std::size_t& value) { return length(value); }

private:
    const Data& data_;
    std::size_t position_ = 0;
};

// int64 values keep their two's complement bits through the unsigned cast. Doubles and dates, the
// date as its seconds since the reference date, are stored as their exact bit patterns, so every
// double round-trips unchanged.
void writeValue(Writer& writer, const FieldValue& value) {
    switch (value.kind()) {
    case FieldValue::Kind::text:
        writer.byte(static_cast<std::uint8_t>(ValueTag::text));
        writer.text(*value.asText());
        return;
    case FieldValue::Kind::int64:
        writer.byte(static_cast<std::uint8_t>(ValueTag::int64));
        writer.fixed64(static_cast<std::uint64_t>(*value.asInt64()));
        return;
    case FieldValue::Kind::doubleValue:
        writer.byte(static_cast<std::uint8_t>(ValueTag::doubleValue));
        writer.fixed64(std::bit_cast<std::uint64_t>(*value.asDouble()));
        return;
    case FieldValue::Kind::date:
        writer.byte(static_cast<std::uint8_t>(ValueTag::date));
        writer.fixed64(std::bit_cast<std::uint64_t>(value.asDate()->timeIntervalSinceReferenceDate()));
        return;
    case FieldValue::Kind::bytes:
        writer.byte(static_cast<std::uint8_t>(ValueTag::bytes));
        writer.bytes(value.asBytes()->data(), value.asBytes()->size());
        return;
    case FieldValue::Kind::reference: {
        const Reference& reference = *value.asReference();
        writer.byte(static_cast<std::uint8_t>(ValueTag::reference));
        writer.text(reference.recordID.recordName);
        writer.text(reference.recordID.zoneID.zoneName);
        writer.text(reference.recordID.zoneID.ownerName);
        // The action is one byte; readValue and skipValue accept only 0 or 1.
        writer.byte(static_cast<std::uint8_t>(reference.action));
        return;
    }
    case FieldValue::Kind::list:
        writer.byte(static_cast<std::uint8_t>(ValueTag::list));
        // The element count comes first, then each element with its own tag.
        writer.varint(value.asList()->size());
        for (const auto& element : *value.asList()) writeValue(writer, element);
        return;
    }
}

// insideList is true for list elements, so a list inside a list is refused and the recursion goes
// at most one level deep.
std::optional<FieldValue> readValue(Reader& reader, bool insideList) {
    std::uint8_t tag = 0;
    if (!reader.byte(tag)) return std::nullopt;
    // A tag outside the enumerators matches no case and falls through to the nullopt below.
    switch (static_cast<ValueTag>(tag)) {
    case ValueTag::text: {
        std::string text;
        if (!reader.text(text)) return std::nullopt;
        return FieldValue(std::move(text));
    }
    case ValueTag::int64: {
        std::uint64_t raw = 0;
        if (!reader.fixed64(raw)) return std::nullopt;
        return FieldValue(static_cast<std::int64_t>(raw));
    }
    case ValueTag::doubleValue: {
        std::uint64_t raw = 0;
        if (!reader.fixed64(raw)) return std::nullopt;
        return FieldValue(std::bit_cast<double>(raw));
    }
    case ValueTag::date: {
        std::uint64_t raw = 0;
        if (!reader.fixed64(raw)) return std::nullopt;
        return FieldValue(Date(std::bit_cast<double>(raw)));
    }
    case ValueTag::bytes: {
        Data bytes;
        if (!reader.bytes(bytes)) return std::nullopt;
        return FieldValue(std::move(bytes));
    }
    case ValueTag::reference: {
        Reference reference;
        std::uint8_t action = 0;
        if (!reader.text(reference.recordID.recordName) || !reader.text(reference.recordID.zoneID.zoneName) ||
            !reader.text(reference.recordID.zoneID.ownerName) || !reader.byte(action) || action > 1) {
            return std::nullopt;
        }
        reference.action = static_cast<Reference::Action>(action);
        return FieldValue(std::move(reference));
    }
    case ValueTag::list: {
        if (insideList) return std::nullopt;
        std::size_t count = 0;
        if (!reader.count(count)) return std::nullopt;
        std::vector<FieldValue> elements;
        // count cannot exceed the bytes left, so this reserve is bounded by the input's size.
        elements.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            auto element = readValue(reader, true);
            if (!element) return std::nullopt;
            elements.push_back(std::move(*element));
        }
        return FieldValue(std::move(elements));
    }
    }
    return std::nullopt;
}

// Moves past one value without building it; false when the bytes end too soon.
bool skipValue(Reader& reader, bool insideList) {
    std::uint8_t tag = 0;
    if (!reader.byte(tag)) return false;
    std::uint64_t fixed = 0;
    std::size_t size = 0;
    switch (static_cast<ValueTag>(tag)) {
    case ValueTag::text:
    // skip cannot fail after a successful length, since length already checked the bytes left.
    case ValueTag::bytes: return reader.length(size) && reader.skip(size);
    case ValueTag::int64:
    case ValueTag::doubleValue:
    case ValueTag::date: return reader.fixed64(fixed);
    case ValueTag::reference: {
        std::uint8_t action = 0;
        // The three length-prefixed strings of a reference: record name, zone name, owner name.
        for (int part = 0; part < 3; ++part) {
            if (!reader.length(size) || !reader.skip(size)) return false;
        }
        return reader.byte(action) && action <= 1;
    }
    case ValueTag::list: {
        if (insideList) return false;
        std::size_t count = 0;
        if (!reader.count(count)) return false;
        for (std::size_t index = 0; index < count; ++index) {
            if (!skipValue(reader, true)) return false;
        }
        return true;
    }
    }
    return false;
}

// A kind byte, then nothing for the true predicate, the key, operator byte and value for a
// comparison, or a count and the parts for a conjunction.
void writePredicate(Writer& writer, const Predicate& predicate) {
    writer.byte(static_cast<std::uint8_t>(predicate.kind()));
    switch (predicate.kind()) {
    case Predicate::Kind::truePredicate: return;
    case Predicate::Kind::comparison:
        writer.text(predicate.key());
        writer.byte(static_cast<std::uint8_t>(predicate.comparisonOperator()));
        writeValue(writer, predicate.value());
        return;
    case Predicate::Kind::conjunction:
        writer.varint(predicate.subpredicates().size());
        for (const auto& part : predicate.subpredicates()) writePredicate(writer, part);
        return;
    }
}

std::optional<Predicate> readPredicate(Reader& reader, int depth) {
    // Counts nesting through conjunctions only; a conjunction nested more than 64 levels deep
    // fails to decode.
    if (depth > maximumPredicateDepth) return std::nullopt;
    std::uint8_t kind = 0;
    if (!reader.byte(kind)) return std::nullopt;
    switch (static_cast<Predicate::Kind>(kind)) {
    case Predicate::Kind::truePredicate: return Predicate::truePredicate();
    case Predicate::Kind::comparison: {
        std::string key;
        std::uint8_t comparison = 0;
        // Operator bytes greater than greaterOrEqual's value are rejected before the cast.
        if (!reader.text(key) || !reader.byte(comparison) ||
            comparison > static_cast<std::uint8_t>(Predicate::Comparison::greaterOrEqual)) {
            return std::nullopt;
        }
        auto value = readValue(reader, false);
        if (!value) return std::nullopt;
        return Predicate::comparison(std::move(key), static_cast<Predicate::Comparison>(comparison), std::move(*value));
    }
    case Predicate::Kind::conjunction: {
        std::size_t count = 0;
        // The count is bounded by the bytes left, and each part needs at least its kind byte, so a
        // damaged count fails once the bytes run out.
        if (!reader.count(count)) return std::nullopt;
        std::vector<Predicate> parts;
        for (std::size_t index = 0; index < count; ++index) {
            auto part = readPredicate(reader, depth + 1);
            if (!part) return std::nullopt;
            parts.push_back(std::move(*part));
        }
        return Predicate::conjunction(std::move(parts));
    }
    }
    return std::nullopt;
}

// The magic, the format version and the field count that open every encoded field list.
bool readFieldsHeader(Reader& reader, std::size_t& count) {
    std::uint8_t magic = 0;
    std::uint8_t version = 0;
    return reader.byte(magic) && magic == fieldsMagic && reader.byte(version) && version == formatVersion &&
           reader.count(count);
}

} // namespace

// Fields keep their order, and duplicate keys are written as given. One field "a" holding int64 5
// encodes as 'F', 0x01, 0x01, 0x01, 'a', 0x02, 0x05 and seven zero bytes.
Data encodeFields(const Fields& fields) {
    Writer writer;
    writer.byte(fieldsMagic);
    writer.byte(formatVersion);
    writer.varint(fields.size());
    for (const auto& [key, value] : fields) {
        writer.text(key);
        writeValue(writer, value);
    }
    return writer.take();
}

std::optional<Fields> decodeFields(const Data& data) {
    Reader reader(data);
    std::size_t count = 0;
    if (!readFieldsHeader(reader, count)) return std::nullopt;
    Fields fields;
    // Bounded like the list reserve, since count cannot exceed the bytes left.
    fields.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::string key;
        if (!reader.text(key)) return std::nullopt;
        auto value = readValue(reader, false);
        if (!value) return std::nullopt;
        fields.emplace_back(std::move(key), std::move(*value));
    }
    // Trailing bytes mean the buffer is not exactly what encodeFields wrote.
    if (!reader.atEnd()) return std::nullopt;
    return fields;
}

// Unlisted values are skipped but still checked. Listed fields come back in stored order, a listed
// key that is absent is simply missing, and a key stored twice comes back twice.
std::optional<Fields> decodeSelectedFields(const Data& data, const std::set<std::string>& keys) {
    Reader reader(data);
    std::size_t count = 0;
    if (!readFieldsHeader(reader, count)) return std::nullopt;
    Fields fields;
    for (std::size_t index = 0; index < count; ++index) {
        std::string key;
        if (!reader.text(key)) return std::nullopt;
        if (!keys.count(key)) {
            if (!skipValue(reader, false)) return std::nullopt;
            continue;
        }
        auto value = readValue(reader, false);
        if (!value) return std::nullopt;
        fields.emplace_back(std::move(key), std::move(*value));
    }
    if (!reader.atEnd()) return std::nullopt;
    return fields;
}

// The order of writes here is the wire order; decodeSubscription reads the same fields in the same
// order.
Data encodeSubscription(const Subscription& subscription) {
    Writer writer;
    writer.byte(subscriptionMagic);
    writer.byte(formatVersion);
    writer.text(subscription.subscriptionID);
    // The type is one byte; the decoder accepts only 1 to 3.
    writer.byte(static_cast<std::uint8_t>(subscription.type));
    writer.optionalText(subscription.recordType);
    writePredicate(writer, subscription.predicate);
    // A presence byte of 1 or 0, then the zone's two names when present.
    writer.byte(subscription.zoneID ? 1 : 0);
    if (subscription.zoneID) {
        writer.text(subscription.zoneID->zoneName);
        writer.text(subscription.zoneID->ownerName);
    }
    // Options go as a varint; the decoder rejects anything wider than 32 bits.
    writer.varint(subscription.options);
    const NotificationInfo& info = subscription.notificationInfo;
    writer.optionalText(info.alertBody);
    writer.optionalText(info.title);
    writer.optionalText(info.soundName);
    writer.byte(info.shouldSendContentAvailable ? 1 : 0);
    writer.varint(info.desiredKeys.size());
    for (const auto& key : info.desiredKeys) writer.text(key);
    return writer.take();
}

std::optional<Subscription> decodeSubscription(const Data& data) {
    Reader reader(data);
    std::uint8_t magic = 0;
    std::uint8_t version = 0;
    if (!reader.byte(magic) || magic != subscriptionMagic || !reader.byte(version) || version != formatVersion) {
        return std::nullopt;
    }
    Subscription subscription;
    std::uint8_t type = 0;
    // A type byte outside 1 to 3 is rejected before it is cast to the enum.
    if (!reader.text(subscription.subscriptionID) || !reader.byte(type) || type < 1 || type > 3 ||
        !reader.optionalText(subscription.recordType)) {
        return std::nullopt;
    }
    subscription.type = static_cast<Subscription::Type>(type);
    auto predicate = readPredicate(reader, 0);
    if (!predicate) return std::nullopt;
    subscription.predicate = std::move(*predicate);
    std::uint8_t hasZone = 0;
    if (!reader.byte(hasZone) || hasZone > 1) return std::nullopt;
    if (hasZone) {
        ZoneID zone;
        if (!reader.text(zone.zoneName) || !reader.text(zone.ownerName)) return std::nullopt;
        subscription.zoneID = std::move(zone);
    }
    std::uint64_t options = 0;
    // A value wider than 32 bits is rejected as damage instead of being cut down by the cast.
    if (!reader.varint(options) || options > 0xffffffffu) return std::nullopt;
    subscription.options = static_cast<unsigned>(options);
    NotificationInfo& info = subscription.notificationInfo;
    std::uint8_t contentAvailable = 0;
    std::size_t keyCount = 0;
    if (!reader.optionalText(info.alertBody) || !reader.optionalText(info.title) || !reader.optionalText(info.soundName) ||
        !reader.byte(contentAvailable) || contentAvailable > 1 || !reader.count(keyCount)) {
        return std::nullopt;
    }
    info.shouldSendContentAvailable = contentAvailable == 1;
    for (std::size_t index = 0; index < keyCount; ++index) {
        std::string key;
        if (!reader.text(key)) return std::nullopt;
        info.desiredKeys.push_back(std::move(key));
    }
    // Any trailing byte rejects the blob, as in decodeFields.
    if (!reader.atEnd()) return std::nullopt;
    return subscription;
}

} // namespace brinkvault::platform::cloudkit::storage
