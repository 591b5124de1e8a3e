/*
 * Checks how QuotaCloudPairingService turns a token into a pairing link and reads the token back
 * from a link. It also checks how the service maps pairing and CloudKit errors to user-facing
 * messages in English and Simplified Chinese. Every service here comes from serviceWithScheme,
 * with a nonexistent cloud path and no account, so only the link and message code is exercised.
 * Each table pairs an input with its exact expected output, and SCOPED_TRACE names the failing
 * row.
 */
#include <gtest/gtest.h>

#include "platform/Locale.h"
#include "platform/cloudkit/CloudKitError.h"
#include "support/TemporaryHome.h"
#include "sync/pairing/QuotaCloudPairingService.h"

namespace brinkvault {
namespace cloud_pairing_link_tests {

namespace ck = platform::cloudkit;

// Builds services that differ only by URL scheme. The container ID is a usable one, so link and
// message results never depend on the configuration checks.
QuotaCloudPairingService serviceWithScheme(std::string scheme) {
    QuotaSyncConfiguration configuration;
    configuration.cloudKitContainerID = "iCloud.org.brinkvault.app";
    configuration.pairingURLScheme = std::move(scheme);
    return QuotaCloudPairingService(configuration, ck::ServiceEnvironment{"/nonexistent", std::nullopt});
}

// Round trip: the link is the scheme, then ://pair?token=, then the percent-encoded token, and
// pairingToken gives back the original text. The rows cover an empty token, where the link ends at
// '='. They cover the reserved query characters space, plus, ampersand, equals and hash, each
// escaped as %XX. They also cover non-ASCII text, which is escaped byte by byte.
TEST(CloudPairingLinkTests, LinkCarriesTheTokenAndReadsBack) {
    const auto service = serviceWithScheme("brinkvault");
    const struct {
        const char* token;
        const char* link;
    } cases[] = {
        {"abc123", "brinkvault://pair?token=abc123"},
        {"", "brinkvault://pair?token="},
        {" a+b&c=d#e ", "brinkvault://pair?token=%20a%2Bb%26c%3Dd%23e%20"},
        {"中文", "brinkvault://pair?token=%E4%B8%AD%E6%96%87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        const auto link = service.pairingURL(c.token);
        // pairingURL returns an optional, so ASSERT stops the row before an absent link is
        // dereferenced.
        ASSERT_TRUE(link);
        EXPECT_EQ(link->absoluteString(), c.link);
        EXPECT_EQ(service.pairingToken(*link), c.token);
    }
}

// A scheme that is empty, starts with a digit or contains a space yields no link rather than
// throwing, so callers must test the result.
TEST(CloudPairingLinkTests, SchemeThatCannotFormALinkGivesNone) {
    EXPECT_FALSE(serviceWithScheme("").pairingURL("t"));
    EXPECT_FALSE(serviceWithScheme("1bad").pairingURL("t"));
    EXPECT_FALSE(serviceWithScheme("has space").pairingURL("t"));
}

// The scheme matches without regard to case, and the host and path are ignored: pair, quota, none
// or a path all work. Any other scheme gives no token. The key must be exactly 'token', in that
// case, and must carry '='. An empty value reads as an empty token, and the first of repeated keys
// wins. %XX sequences are decoded, but '+' stays a plus, and other keys are ignored.
TEST(CloudPairingLinkTests, ReadingLinksTable) {
    const auto service = serviceWithScheme("brinkvault");
    const struct {
        const char* link;
        std::optional<std::string> token;
    } cases[] = {
        {"BrinkVault://pair?token=abc", "abc"},
        {"brinkvault://quota?token=abc", "abc"},
        {"brinkvault:?token=abc", "abc"},
        {"brinkvault:///some/path?token=abc", "abc"},
        {"other://pair?token=abc", std::nullopt},
        {"https://pair?token=abc", std::nullopt},
        {"brinkvault://pair", std::nullopt},
        {"brinkvault://pair?", std::nullopt},
        {"brinkvault://pair?x=1&token", std::nullopt},
        {"brinkvault://pair?token=", ""},
        {"brinkvault://pair?Token=abc", std::nullopt},
        {"brinkvault://pair?a=1&token=first&token=second", "first"},
        {"brinkvault://pair?token=a%20b%2Fc", "a b/c"},
        {"brinkvault://pair?token=a+b", "a+b"},
        {"brinkvault://pair?token=abc&hint=lan", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto url = platform::URL::fromString(c.link);
        // Every row must parse as a URL first, so an absent token is due to pairingToken and not
        // to URL parsing.
        ASSERT_TRUE(url);
        EXPECT_EQ(service.pairingToken(*url), c.token);
    }
}

// One row of the message table. raise throws the error under test, so it is caught as
// std::exception, the type userFacingMessage takes.
struct MessageCase {
    const char* name;
    std::function<void()> raise;
    const char* english;
    const char* chinese;
};

class CloudPairingMessageTests : public ::testing::Test {
protected:
    // Passes the caught exception and a language preference straight to the service.
    std::string message(const std::exception& error, QuotaLanguagePreference language) const {
        return service.userFacingMessage(error, language);
    }

    QuotaCloudPairingService service = serviceWithScheme("brinkvault");
};

// A missing record shows only the first six characters of the token and an ellipsis, so
// '0123456789abcdef' becomes '012345…'. An empty token stays empty. Pairing errors that name a
// container show the identifier as given, untrimmed. CloudKit errors show the configured container
// instead.
TEST_F(CloudPairingMessageTests, EveryErrorHasItsMessageInBothLanguages) {
    const std::string id = "iCloud.org.brinkvault.app";
    const MessageCase cases[] = {
        {"missing record shows only the token's start",
         [] { throw QuotaCloudPairingError::missingCloudRecord("0123456789abcdef"); },
         "This pairing token is no longer available. Refresh the QR code on Mac and scan again.\nToken: 012345\u2026",
         "这个配对 token 已不可用。请在 Mac 上刷新二维码后重新扫码。\nToken: 012345\u2026"},
        {"empty token stays empty", [] { throw QuotaCloudPairingError::missingCloudRecord(""); },
         "This pairing token is no longer available. Refresh the QR code on Mac and scan again.\nToken: ",
         "这个配对 token 已不可用。请在 Mac 上刷新二维码后重新扫码。\nToken: "},
        {"invalid container", [] { throw QuotaCloudPairingError::invalidContainerIdentifier(" iCloud.x "); },
         "Cross-account pairing is not configured correctly on this build.\nCloudKit container:  iCloud.x ",
         "当前构建的跨账号配对配置不正确。\nCloudKit 容器:  iCloud.x "},
        {"access denied", [] { throw QuotaCloudPairingError::accessDenied("iCloud.y"); },
         "CloudKit pairing is blocked for this app or container.\nCloudKit container: iCloud.y",
         "当前 App 或容器没有 CloudKit 配对权限。\nCloudKit 容器: iCloud.y"},
        {"invalid link", [] { throw QuotaCloudPairingError::invalidPairingURL(); },
         "The QR code or pairing link format is invalid.", "二维码或配对链接格式不正确。"},
        {"missing data", [] { throw QuotaCloudPairingError::missingSnapshotData(); },
         "The pairing payload is incomplete. Refresh the Mac once and generate a new QR code.",
         "配对载荷不完整。请先在 Mac 上刷新一次，再重新生成二维码。"},
        {"no iCloud", [] { throw QuotaCloudPairingError::iCloudUnavailable(); },
         "iCloud is not available. Sign in to iCloud to use cross-account pairing.",
         "iCloud 不可用。请登录 iCloud 以使用跨账号配对功能。"},
        {"permission failure", [] { throw ck::CloudKitError(ck::ErrorCode::permissionFailure); },
         "Cross-account pairing could not access CloudKit. Check the app ID, container, and iCloud/CloudKit "
         "capability.\nCloudKit container: iCloud.org.brinkvault.app",
         "跨账号配对无法访问 CloudKit。请检查 App ID、容器配置，以及 iCloud/CloudKit capability。\nCloudKit 容器: "
         "iCloud.org.brinkvault.app"},
        {"rate limited", [] { throw ck::CloudKitError(ck::ErrorCode::requestRateLimited, "container busy"); },
         "CloudKit is temporarily unavailable. Check the network and try again in a moment.",
         "CloudKit 当前暂时不可用。请检查网络后稍后重试。"},
        {"zone not found", [] { throw ck::CloudKitError(ck::ErrorCode::zoneNotFound); },
         "This QR code has expired or the paired Mac has not published its snapshot yet. Refresh once on Mac and "
         "scan again.",
         "这个二维码已过期，或对应 Mac 还没有发布快照。请先在 Mac 上刷新一次，再重新扫码。"},
        {"container in the description", [] { throw ck::CloudKitError(ck::ErrorCode::limitExceeded, "Bad CONTAINER"); },
         "Cross-account pairing is pointing at an invalid CloudKit container.\nCloudKit container: "
         "iCloud.org.brinkvault.app",
         "跨账号配对当前指向了无效的 CloudKit 容器。\nCloudKit 容器: iCloud.org.brinkvault.app"},
        {"invalid id in the description", [] { throw ck::CloudKitError(ck::ErrorCode{99}, "Invalid ID given"); },
         "Cross-account pairing is pointing at an invalid CloudKit container.\nCloudKit container: "
         "iCloud.org.brinkvault.app",
         "跨账号配对当前指向了无效的 CloudKit 容器。\nCloudKit 容器: iCloud.org.brinkvault.app"},
        {"other CloudKit code", [] { throw ck::CloudKitError(ck::ErrorCode::limitExceeded, "too big"); },
         "Pairing failed: too big", "配对失败：too big"},
        {"foreign error", [] { throw std::runtime_error("disk on fire"); }, "Pairing failed: disk on fire",
         "配对失败：disk on fire"},
    };
    // The code is checked before the description. A rate limit described as 'container busy' still
    // gets the temporary text. Other codes whose description mentions container or invalid ID get
    // the invalid-container text. Everything else, including foreign exceptions, becomes 'Pairing
    // failed:' followed by the error text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
        } catch (const std::exception& error) {
            // The same caught error is rendered in both languages, so the text depends only on the
            // error and the language passed.
            EXPECT_EQ(message(error, QuotaLanguagePreference::english), c.english);
            EXPECT_EQ(message(error, QuotaLanguagePreference::chineseSimplified), c.chinese);
        }
    }
}

// With the system preference, only the first preferred language counts. Any zh variant,
// Traditional included, gives the Simplified Chinese text. A leading English entry gives English
// even when Chinese follows, and an empty list falls back to English.
TEST_F(CloudPairingMessageTests, SystemLanguageFollowsTheFirstPreferredLanguage) {
    const auto error = QuotaCloudPairingError::invalidPairingURL();
    const struct {
        std::vector<std::string> languages;
        const char* expected;
    } cases[] = {
        {{"zh-Hant-TW", "en-US"}, "二维码或配对链接格式不正确。"},
        {{"zh-Hans-CN"}, "二维码或配对链接格式不正确。"},
        {{"en-US", "zh-Hans-CN"}, "The QR code or pairing link format is invalid."},
        {{}, "The QR code or pairing link format is invalid."},
    };
    for (const auto& c : cases) {
        // The override lasts for this iteration only, so each row sees its own language list.
        // Locale and time zone are fixed so that nothing else varies.
        const platform::ScopedLocaleOverride locale(platform::LocaleOverride{"en_US", "UTC", c.languages});
        EXPECT_EQ(message(error, QuotaLanguagePreference::system), c.expected);
    }
}

}  // namespace cloud_pairing_link_tests
} // namespace brinkvault
