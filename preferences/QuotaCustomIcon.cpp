/*
 * Implements the icon's emptiness test and its JSON form, which writes and reads the kind and
 * value keys.
 */
#include "preferences/QuotaCustomIcon.h"

#include "platform/Text.h"

namespace brinkvault {

bool QuotaCustomIcon::isEmpty() const {
    // Example: {automatic, "star"} is empty, while {emoji, ""} is empty only through its blank
    // value.
    if (kind == QuotaCustomIconKind::automatic) return true;
    return platform::isBlank(value);
}

void QuotaCustomIcon::encode(platform::JSONEncodingContainer& container) const {
    container.encode("kind", kind);
    container.encode("value", value);
}

QuotaCustomIcon QuotaCustomIcon::decode(const platform::JSONDecodingContainer& container) {
    QuotaCustomIcon icon;
    icon.kind = container.decode<QuotaCustomIconKind>("kind");
    icon.value = container.decode<std::string>("value");
    return icon;
}

} // namespace brinkvault
