#pragma once
// The stand-in CloudKit container of one identifier: its private database (one
// per account) and its public database (one for everyone), kept in SQLite
// "server" files in the cloud home, so every device home and process that names
// the same cloud home sees the same data.
// A Container is a cheap handle; copies share one implementation. Safe to use from
// any thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Database.h"
#include "platform/cloudkit/Operations.h"

namespace brinkvault::platform::cloudkit {

class Container {
public:
    // The cloud home and account are read from the environment now and kept, so a
    // test can make containers for two devices or two accounts in one process.
    explicit Container(std::string containerIdentifier);
    Container(std::string containerIdentifier, ServiceEnvironment environment);

    const std::string& containerIdentifier() const;
    const ServiceEnvironment& environment() const;

    Database privateCloudDatabase() const;
    Database publicCloudDatabase() const;

    // Completes on a service thread with the account status.
    void accountStatus(std::function<void(const Result<AccountStatus>&)> completion) const;

private:
    std::shared_ptr<const Database::Context> context_;
};

} // namespace brinkvault::platform::cloudkit
