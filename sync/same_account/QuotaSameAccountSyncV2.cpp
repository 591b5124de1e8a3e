#include "sync/same_account/QuotaSameAccountSyncV2.h"

#include <cmath>
#include <limits>

#include "platform/FileError.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"

namespace brinkvault::QuotaSameAccountSyncV2 {
namespace epoch_file {
namespace {

// Milliseconds since 1970, half away from zero; NaN reads 0 and anything beyond the
// 64-bit range saturates, since the epoch text must always be made.
std::int64_t millisecondsSince1970(platform::Date now) {
    const double milliseconds = std::round(now.timeIntervalSince1970() * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    constexpr double upperBound = 9223372036854775808.0; // 2^63, the first value out of range
    if (milliseconds >= upperBound) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -upperBound) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

// Cloud values are UTF-8 data; bytes that are not valid UTF-8 or are empty are absent.
std::optional<std::string> cloudText(const std::optional<platform::Data>& data) {
    if (!data || data->empty()) return std::nullopt;
    std::string text = platform::stringFromData(*data);
    if (!platform::isValidUTF8(text)) return std::nullopt;
    return text;
}

// An optional sign, then decimal digits only; no white space, no overflow.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated negatively so the 64-bit minimum parses too.
    std::int64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') return std::nullopt;
        const int digit = character - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

// The three keys in one write, so another process never reads an epoch with the
// previous generation's reset time.
void writeLocal(platform::UserDefaults& defaults, const EpochState& state, const std::string& resetText) {
    platform::PropertyListDictionary values;
    values[Key::localSyncEpoch] = platform::PropertyListValue(state.epoch);
    values[Key::localSchemaVersion] = platform::PropertyListValue(state.schemaVersion);
    values[Key::localResetAt] = platform::PropertyListValue(resetText);
    defaults.setValues(values);
}

// The local copy as the suite's contents hold it.
std::optional<EpochState> epochIn(const platform::PropertyListDictionary& contents) {
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = contents.find(key);
        return found == contents.end() ? std::nullopt : platform::UserDefaults::stringOf(found->second);
    };
    const auto epoch = text(Key::localSyncEpoch);
    if (!epoch || epoch->empty()) return std::nullopt;
    const auto resetText = text(Key::localResetAt);
    if (!resetText) return std::nullopt;
    const auto resetAt = parseResetAt(*resetText);
    if (!resetAt) return std::nullopt;
    // A missing key reads as 0 too; both mean the current schema.
    const auto version = contents.find(Key::localSchemaVersion);
    const std::int64_t storedVersion =
        version == contents.end() ? 0 : platform::UserDefaults::integerOf(version->second);
    return EpochState{*epoch, storedVersion == 0 ? schemaVersion : storedVersion, *resetAt, std::nullopt, std::nullopt};
}

void writeCloud(QuotaKeyValueStore& cloudStore, const EpochState& state, const std::string& resetText) {
    cloudStore.setData(platform::dataFromString(state.epoch), Key::cloudSyncEpoch);
    cloudStore.setData(platform::dataFromString(std::to_string(state.schemaVersion)), Key::cloudSchemaVersion);
    cloudStore.setData(platform::dataFromString(resetText), Key::cloudResetAt);
}

} // namespace
} // namespace epoch_file

std::string makeEpoch(platform::Date now, std::string_view uuid) {
    return "v2-" + std::to_string(epoch_file::millisecondsSince1970(now)) + "-" + platform::lowercased(uuid);
}

std::string formatResetAt(platform::Date date) { return platform::ISO8601::format(date); }

std::optional<platform::Date> parseResetAt(std::string_view text) { return platform::ISO8601::parse(text); }

std::optional<EpochState> currentEpoch(const platform::UserDefaults& defaults) {
    return epoch_file::epochIn(defaults.dictionaryRepresentation());
}

namespace epoch_file {
namespace {

std::optional<std::int64_t> schemaVersionOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto version = parseDecimal(*text);
    if (!version || *version <= 0) return std::nullopt;
    return version;
}

std::optional<platform::Date> resetAtOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseResetAt(*text);
}

} // namespace
} // namespace epoch_file

std::optional<std::string> cloudEpoch(QuotaKeyValueStore& cloudStore) {
    return epoch_file::cloudText(cloudStore.data(Key::cloudSyncEpoch));
}

std::optional<std::int64_t> cloudSchemaVersion(QuotaKeyValueStore& cloudStore) {
    return epoch_file::schemaVersionOf(epoch_file::cloudText(cloudStore.data(Key::cloudSchemaVersion)));
}

std::optional<platform::Date> cloudResetAt(QuotaKeyValueStore& cloudStore) {
    return epoch_file::resetAtOf(epoch_file::cloudText(cloudStore.data(Key::cloudResetAt)));
}

EpochState ensureBootstrapped(platform::UserDefaults* defaults, QuotaKeyValueStore* cloudStore, platform::Date now,
                              std::string_view uuid) {
    // 1.–2. Read both copies; a local copy that cannot be read is not taken for an absent one.
    const std::optional<platform::PropertyListDictionary> localContents =
        defaults ? defaults->dictionaryRepresentationIfReadable() : std::nullopt;
    const bool localUnreadable = defaults && !localContents;
    const std::optional<EpochState> local = localContents ? epoch_file::epochIn(*localContents) : std::nullopt;
    std::optional<std::string> cloudEpochText;
    std::optional<std::int64_t> cloudVersion;
    std::optional<platform::Date> cloudReset;
    if (cloudStore) {
        // A cloud copy that cannot be read is unknown, not absent: resolving without it
        // would write this device's or a new epoch over the one every other device follows.
        // The read's error is thrown before anything is written.
        cloudEpochText = epoch_file::cloudText(cloudStore->dataForWrite(Key::cloudSyncEpoch));
        cloudVersion =
            epoch_file::schemaVersionOf(epoch_file::cloudText(cloudStore->dataForWrite(Key::cloudSchemaVersion)));
        cloudReset = epoch_file::resetAtOf(epoch_file::cloudText(cloudStore->dataForWrite(Key::cloudResetAt)));
    }

    // 3. Resolve: the cloud wins; a local copy contributes only under the same epoch.
    EpochState state;
    if (cloudEpochText) {
        const EpochState* matching = local && local->epoch == *cloudEpochText ? &*local : nullptr;
        state.epoch = *cloudEpochText;
        state.schemaVersion = cloudVersion ? *cloudVersion : matching ? matching->schemaVersion : schemaVersion;
        state.resetAt = cloudReset ? *cloudReset : matching ? matching->resetAt : now;
    } else if (local) {
        state = *local;
    } else if (localUnreadable) {
        // A new epoch would replace the one the local copy may hold and retire the zone's data.
        throw platform::FileError(platform::FileErrorCode::fileReadUnknown, defaults->filePath());
    } else {
        state = EpochState{makeEpoch(now, uuid), schemaVersion, now, std::nullopt, std::nullopt};
    }
    state.localDefaultsSynchronized.reset();
    state.cloudMirrorSynchronized.reset();

    // 4. One reset text for both writes.
    const std::string resetText = formatResetAt(state.resetAt);

    // 5. Local write-back unless the local copy already is the state, or could not be read
    //    (its values would then be written over unseen; the next bootstrap writes it).
    if (defaults && !localUnreadable) {
        const bool localIsCurrent = local && local->epoch == state.epoch &&
                                    local->schemaVersion == state.schemaVersion && local->resetAt == state.resetAt;
        if (!localIsCurrent) {
            epoch_file::writeLocal(*defaults, state, resetText);
            state.localDefaultsSynchronized = defaults->synchronize();
        }
    }

    // 6. Cloud write-back unless all three cloud values were there and equal.
    if (cloudStore) {
        const bool cloudIsCurrent = cloudEpochText == state.epoch && cloudVersion == state.schemaVersion &&
                                    cloudReset == state.resetAt;
        if (!cloudIsCurrent) {
            epoch_file::writeCloud(*cloudStore, state, resetText);
            state.cloudMirrorSynchronized = cloudStore->synchronize();
        }
    }
    return state;
}

EpochState markDestructiveReset(platform::UserDefaults* defaults, QuotaKeyValueStore* cloudStore, platform::Date now,
                                std::string_view uuid) {
    EpochState state{makeEpoch(now, uuid), schemaVersion, now, std::nullopt, std::nullopt};
    const std::string resetText = formatResetAt(now);
    if (defaults) {
        epoch_file::writeLocal(*defaults, state, resetText);
        state.localDefaultsSynchronized = defaults->synchronize();
    }
    if (cloudStore) {
        epoch_file::writeCloud(*cloudStore, state, resetText);
        state.cloudMirrorSynchronized = cloudStore->synchronize();
    }
    return state;
}

} // namespace brinkvault::QuotaSameAccountSyncV2
