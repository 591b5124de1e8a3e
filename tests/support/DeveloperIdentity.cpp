// The test-only route to the stand-in service's developer identity. Only the test support
// library defines ServiceEnvironment::developerForTesting, so no program of the product
// can act as the developer: a call to it there would not link.

#include <utility>

#include "platform/cloudkit/Account.h"

namespace brinkvault::platform::cloudkit {

ServiceEnvironment ServiceEnvironment::developerForTesting(std::filesystem::path cloudHome) {
    ServiceEnvironment environment{std::move(cloudHome), std::nullopt};
    environment.developer = DeveloperGrant(true);
    return environment;
}

} // namespace brinkvault::platform::cloudkit
