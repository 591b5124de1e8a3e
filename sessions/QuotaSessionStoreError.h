#pragma once
// Failures of the session store's own making. Container, coding and file-system errors
// reach callers as their own types (QuotaSnapshotStoreError, EncodingError, FileError).

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSessionStoreError : public Error {
public:
    enum class Kind { invalidIdentifier };

    // A source or session identifier that cannot name a file inside the transcript
    // folder ("", ".", "..", or holding "/" or NUL), or a source, provider or session
    // identifier that cannot name a folder of the session archive; carries the
    // identifier as given.
    static QuotaSessionStoreError invalidIdentifier(std::string identifier);

    Kind kind() const { return kind_; }
    const std::string& identifier() const { return identifier_; }

private:
    QuotaSessionStoreError(Kind kind, std::string identifier);

    Kind kind_;
    std::string identifier_;
};

} // namespace brinkvault
