#pragma once
// Values found in the cloud home that the platform would never have stored: a key-value
// entry over the 1 MB the store accepts for one key with its value (or not bytes at all),
// a CloudKit record whose fields pass the 1 MB a save accepts. Only something writing the
// cloud home's files behind the stores' backs leaves one, so the stores read no more
// than the limit of such a value and treat it as absent (key-value) or as a record the
// server cannot serve (CloudKit), and report it here.
// Reports go to one process-wide reporter (the shared core routes them to its
// observation log); each distinct value is reported once per process and reporter.
// Thread-safe. The reporter is called on the reading thread, possibly while a store
// holds its own lock: it must not call back into the cloud stores.

#include <cstdint>
#include <functional>
#include <string>

namespace brinkvault::platform {

struct ForeignCloudValue {
    enum class Store { keyValue, cloudKit };

    Store store = Store::keyValue;
    // The key (key-value store; "sha256:" and the first 12 hexadecimal digits of its
    // SHA-256 when it is longer than a key can be); for a CloudKit record, the first 12
    // hexadecimal digits of the SHA-256 of its name, since record names can carry
    // pairing tokens.
    std::string name;
    // What the stored value takes; -1 when it is not bytes at all.
    std::int64_t storedBytes = 0;
    // What the platform accepts.
    std::int64_t limitBytes = 0;

    bool operator==(const ForeignCloudValue&) const = default;
};

std::string toString(ForeignCloudValue::Store store);

namespace ForeignCloudValues {

using Reporter = std::function<void(const ForeignCloudValue&)>;

// Replaces the reporter (nullptr: reports go nowhere) and forgets which values were
// reported, so each is reported again once.
void setReporter(Reporter reporter);

// Called by the stores for every foreign value they meet.
void report(const ForeignCloudValue& value);

} // namespace ForeignCloudValues

} // namespace brinkvault::platform
