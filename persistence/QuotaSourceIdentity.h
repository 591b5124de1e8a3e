#pragma once
// This Mac's stable identity as a snapshot source: a generated identifier and an editable
// display name kept in user defaults ("quota.source.identity.id" and ".name"), plus the
// host and platform labels, from which currentSource builds its QuotaSnapshotSource.
// A plain value; every access opens the defaults afresh. A missing or empty value is
// generated (or defaulted) and stored on first read; a suite that cannot be read is never
// taken for one without values.

#include <optional>
#include <string>

#include "core/QuotaSnapshotSource.h"

namespace brinkvault {

struct QuotaSourceIdentity {
    // The user-defaults suite holding the identity; none, or a suite the platform refuses,
    // means the standard user defaults.
    std::optional<std::string> suiteName;

    // The identity kept in the suite named by the process configuration's appGroupID: one
    // for the process, made once that configuration has been read. Throws
    // QuotaSyncConfigurationUnknownError while the bundle's property list cannot be read:
    // an identifier stored in the built-in group's suite would publish this device as
    // another source.
    static const QuotaSourceIdentity& shared();

    // Identifier, host label, display name (host label as fallback) and platform label
    // (the given one, even empty, else defaultPlatformLabel()).
    QuotaSnapshotSource currentSource(const std::optional<std::string>& platformLabel) const;
    // The stored identifier; a new lower-case UUID text is stored when there is none.
    // Throws platform::FileError when the suite cannot be read, or a new identifier cannot
    // be stored (so does currentSource): one made up then would publish this device as
    // another source, and another process may store its own meanwhile.
    std::string persistedID() const;
    // persistedName with hostLabel() as the fallback.
    std::string displayName() const;
    // The stored name; else the fallback when given and not empty, else "My Mac" (stored).
    // While the suite cannot be read or written that default is answered and not stored.
    std::string persistedName(const std::optional<std::string>& fallback) const;
    // Stores the name trimmed; a blank name stores hostLabel() instead.
    void updateSourceName(const std::string& name) const;
    // Forgets identifier and name: the next read publishes as a new source.
    void clearPersistedIdentity() const;

    // The first label of the host name, or "My Mac".
    static std::string hostLabel();
    // Trimmed text up to its first non-empty dot-separated piece ("studio.local" → "studio");
    // the trimmed text itself when it is only dots; empty for blank text.
    static std::string firstHostLabel(const std::string& hostName);
    // "macOS " and the running system's major, minor and patch numbers joined by ".".
    static std::string defaultPlatformLabel();
};

} // namespace brinkvault
