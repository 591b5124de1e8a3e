#include "sessions/QuotaSessionStoreError.h"

#include <utility>

namespace brinkvault {

// No wording of its own: the description is the case and the identifier, NUL shown as \0
// so a log line stays one line of text.
QuotaSessionStoreError::QuotaSessionStoreError(Kind kind, std::string identifier)
    : Error([&] {
          std::string shown;
          for (char character : identifier) {
              if (character == '\0') shown += "\\0";
              else shown += character;
          }
          (void)kind;
          return "invalidIdentifier(\"" + shown + "\")";
      }()),
      kind_(kind), identifier_(std::move(identifier)) {}

QuotaSessionStoreError QuotaSessionStoreError::invalidIdentifier(std::string identifier) {
    return QuotaSessionStoreError(Kind::invalidIdentifier, std::move(identifier));
}

} // namespace brinkvault
