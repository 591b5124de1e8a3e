/*
 * Tests ensureCloudKitAvailable, the check that runs before any CloudKit work, and the text of
 * QuotaCloudPairingError. The container identifier is judged first, after whitespace is trimmed,
 * and the account only after that. A rejected identifier is reported exactly as it was configured.
 * Each test gets its own temporary home, whose cloud path backs the environment.
 */
#include <gtest/gtest.h>

#include "notify/QuotaCloudPairingError.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace cloud_pairing_precondition_tests {

namespace ck = platform::cloudkit;

// usable says whether the configured identifier passes the check.
struct ContainerCase {
    const char* configured;
    bool usable;
};

class CloudPairingPreconditionTests : public ::testing::Test {
protected:
    // A signed-in environment on the temporary cloud path, so only the identifier can cause a
    // rejection.
    ck::ServiceEnvironment signedIn() const { return {home.cloudPath(), "alice"}; }
    testsupport::TemporaryHome home;
};

// After trimming, the identifier must be non-empty and start with the case-sensitive iCloud.
// prefix. An unexpanded $(...) build setting is rejected. So are the built-in default and
// identifiers under the default's domain.
TEST_F(CloudPairingPreconditionTests, ContainerIdentifierIsJudgedTrimmedAndReportedAsConfigured) {
    const ContainerCase cases[] = {
        {"iCloud.org.brinkvault.app", true},
        {" \n iCloud.org.brinkvault.app\t", true},
        {"", false},
        {"   ", false},
        {"icloud.org.brinkvault.app", false},      // the prefix is case-sensitive
        {"iCloud.$(PRODUCT_BUNDLE_IDENTIFIER)", false},
        {"iCloud.com.example.brinkvault", false},  // the built-in default itself
        {"iCloud.org.com.example.other", false},
    };
    for (const auto& c : cases) {
        QuotaSyncConfiguration configuration;
        configuration.cloudKitContainerID = c.configured;
        SCOPED_TRACE(c.configured);
        if (c.usable) {
            EXPECT_NO_THROW(ensureCloudKitAvailable(configuration, signedIn()));
            continue;
        }
        try {
            ensureCloudKitAvailable(configuration, signedIn());
            ADD_FAILURE() << "accepted";
        } catch (const QuotaCloudPairingError& error) {
            // The expected error carries the untrimmed string, so reporting the trimmed value
            // would fail this equality.
            EXPECT_EQ(error, QuotaCloudPairingError::invalidContainerIdentifier(c.configured));
        }
    }
}

// With no account, a usable identifier gives iCloudUnavailable, but an empty one gives
// invalidContainerIdentifier. Configuration errors win over account state.
TEST_F(CloudPairingPreconditionTests, SignedOutAccountIsReportedOnlyAfterAUsableIdentifier) {
    QuotaSyncConfiguration configuration;
    configuration.cloudKitContainerID = "iCloud.org.brinkvault.app";
    const ck::ServiceEnvironment signedOut{home.cloudPath(), std::nullopt};
    try {
        ensureCloudKitAvailable(configuration, signedOut);
        ADD_FAILURE() << "accepted";
    } catch (const QuotaCloudPairingError& error) {
        EXPECT_EQ(error.kind(), QuotaCloudPairingError::Kind::iCloudUnavailable);
    }
    configuration.cloudKitContainerID = "";
    EXPECT_THROW(
        {
            try {
                ensureCloudKitAvailable(configuration, signedOut);
            } catch (const QuotaCloudPairingError& error) {
                EXPECT_EQ(error.kind(), QuotaCloudPairingError::Kind::invalidContainerIdentifier);
                // Rethrowing lets EXPECT_THROW confirm the error type after the kind has been
                // checked.
                throw;
            }
        },
        QuotaCloudPairingError);
}

// payload() keeps the token for callers that need it, while description() leaves it out, so
// logging the error text does not expose the token.
TEST_F(CloudPairingPreconditionTests, ErrorTextNeverCarriesTheToken) {
    const auto error = QuotaCloudPairingError::missingCloudRecord("secret-token-123");
    EXPECT_EQ(error.payload(), "secret-token-123");
    EXPECT_EQ(error.description().find("secret-token-123"), std::string::npos);
}

}  // namespace cloud_pairing_precondition_tests
} // namespace brinkvault
