/*
 * Gives provider and model identities one JSON form and one hash through templates in an anonymous
 * namespace; each type's encode, decode and std::hash only forward to them. Any type with string
 * members id and displayName fits the templates.
 */
#include "core/HashCombine.h"
#include "sessions/QuotaSessionModelIdentity.h"
#include "sessions/QuotaSessionProviderIdentity.h"

namespace brinkvault {

namespace {

// The two identities share one shape and one JSON form.
template <typename Identity>
void encodeIdentity(const Identity& identity, platform::JSONEncodingContainer& container) {
    container.encode("id", identity.id);
    container.encode("displayName", identity.displayName);
}

template <typename Identity>
Identity decodeIdentity(const platform::JSONDecodingContainer& container) {
    Identity identity;
    // Both keys are required: an object missing either fails to decode instead of leaving the
    // member empty.
    identity.id = container.decode<std::string>("id");
    identity.displayName = container.decode<std::string>("displayName");
    return identity;
}

template <typename Identity>
std::size_t hashIdentity(const Identity& identity) {
    // The seed starts at 0 and takes id before displayName, so a provider and a model with the
    // same two strings hash to the same value, and swapping the order changes every hash.
    std::size_t seed = 0;
    hashing::feed(seed, identity.id);
    hashing::feed(seed, identity.displayName);
    return seed;
}

} // namespace

void QuotaSessionProviderIdentity::encode(platform::JSONEncodingContainer& container) const {
    encodeIdentity(*this, container);
}

QuotaSessionProviderIdentity QuotaSessionProviderIdentity::decode(const platform::JSONDecodingContainer& container) {
    return decodeIdentity<QuotaSessionProviderIdentity>(container);
}

void QuotaSessionModelIdentity::encode(platform::JSONEncodingContainer& container) const {
    encodeIdentity(*this, container);
}

QuotaSessionModelIdentity QuotaSessionModelIdentity::decode(const platform::JSONDecodingContainer& container) {
    return decodeIdentity<QuotaSessionModelIdentity>(container);
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionProviderIdentity>::operator()(
    const brinkvault::QuotaSessionProviderIdentity& identity) const noexcept {
    // Members of an unnamed namespace belong to the enclosing namespace, so the helper is
    // reachable as brinkvault::hashIdentity from this std specialisation.
    return brinkvault::hashIdentity(identity);
}

std::size_t std::hash<brinkvault::QuotaSessionModelIdentity>::operator()(
    const brinkvault::QuotaSessionModelIdentity& identity) const noexcept {
    return brinkvault::hashIdentity(identity);
}
