/*
 * Names where a record lives: a zone by its name and owner, and a record by its name within a
 * zone. Every default points at the default zone of the signed-in user. Both structs compare
 * member by member in declaration order through the defaulted operators, so they can key ordered
 * containers. The std::hash specializations below let them key unordered ones. Equality and
 * hashing read the same members, so ids that compare equal hash alike.
 */
#pragma once
// Where a record lives: a zone (name and owner) and the record's name in it.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace brinkvault::platform::cloudkit {

// The owner name that stands for the signed-in user.
inline constexpr const char* currentUserDefaultName = "__defaultOwner__";
// The zone every database has and that can never be deleted.
inline constexpr const char* defaultZoneName = "_defaultZone";

struct ZoneID {
    std::string zoneName = defaultZoneName;
    std::string ownerName = currentUserDefaultName;

    ZoneID() = default;
    // Explicit, so a bare string never converts to a zone; ZoneID("Vault") is that zone of the
    // signed-in user.
    explicit ZoneID(std::string zone, std::string owner = currentUserDefaultName)
        : zoneName(std::move(zone)), ownerName(std::move(owner)) {}

    static ZoneID defaultZone() { return ZoneID(); }
    // Only the name is tested, so a zone with the default name counts as the default whatever its
    // owner.
    bool isDefaultZone() const { return zoneName == defaultZoneName; }

    // Compares zoneName first, then ownerName, so ("A", "z") sorts before ("B", "a").
    auto operator<=>(const ZoneID&) const = default;
    bool operator==(const ZoneID&) const = default;
};

struct RecordID {
    std::string recordName;
    ZoneID zoneID;

    RecordID() = default;
    explicit RecordID(std::string name, ZoneID zone = ZoneID()) : recordName(std::move(name)), zoneID(std::move(zone)) {}

    // Orders by record name first, then by zone.
    auto operator<=>(const RecordID&) const = default;
    bool operator==(const RecordID&) const = default;
};

} // namespace brinkvault::platform::cloudkit

template <>
struct std::hash<brinkvault::platform::cloudkit::ZoneID> {
    std::size_t operator()(const brinkvault::platform::cloudkit::ZoneID& zone) const noexcept {
        const std::size_t zoneHash = std::hash<std::string>{}(zone.zoneName);
        // The owner hash is mixed with a fixed constant and shifted copies of the name hash before
        // the XOR, so the combination is not symmetric in the two strings.
        return zoneHash ^ (std::hash<std::string>{}(zone.ownerName) + 0x9e3779b97f4a7c15ULL + (zoneHash << 6) + (zoneHash >> 2));
    }
};

template <>
struct std::hash<brinkvault::platform::cloudkit::RecordID> {
    std::size_t operator()(const brinkvault::platform::cloudkit::RecordID& id) const noexcept {
        const std::size_t nameHash = std::hash<std::string>{}(id.recordName);
        const std::size_t zoneHash = std::hash<brinkvault::platform::cloudkit::ZoneID>{}(id.zoneID);
        // Same combination as for ZoneID, with the record name hash in the leading place.
        return nameHash ^ (zoneHash + 0x9e3779b97f4a7c15ULL + (nameHash << 6) + (nameHash >> 2));
    }
};
