#pragma once
// What every database handle of one container shares: the container's identifier,
// the environment it was made in, and its open server files. Internal to
// platform/cloudkit.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/ServerDatabase.h"

namespace brinkvault::platform::cloudkit {

struct Database::Context {
    Context(std::string identifier, ServiceEnvironment serviceEnvironment);

    const std::string containerIdentifier;
    const ServiceEnvironment environment;
    // The folder of the container's files: a digest of its identifier, so no
    // identifier can name a path. Made here, on the creating thread, so service
    // threads never hold the crypto library's per-thread state at exit.
    const std::string folderName;

    // The server file of a scope: the account's own for the private database.
    // Throws CloudKitError (badContainer, notAuthenticated, or a storage failure).
    std::shared_ptr<ServerDatabase> server(DatabaseScope scope, const std::optional<std::string>& account) const;

private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<ServerDatabase> publicServer_;
    mutable std::shared_ptr<ServerDatabase> privateServer_;
    mutable std::string privateServerAccount_;
};

} // namespace brinkvault::platform::cloudkit
