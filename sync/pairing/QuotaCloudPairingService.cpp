#include "sync/pairing/QuotaCloudPairingService.h"

#include "core/QuotaExperience.h"
#include "platform/Text.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Container.h"

namespace brinkvault {

namespace cloud_pairing_service {
namespace {

namespace ck = platform::cloudkit;

std::shared_ptr<const platform::JSONEncoder> makePairingEncoder() {
    auto encoder = std::make_shared<platform::JSONEncoder>();
    // The decoder below uses the same date strategy, so dates written into a payload read back
    // with the same value.
    encoder->dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

std::shared_ptr<const platform::JSONDecoder> makePairingDecoder() {
    auto decoder = std::make_shared<platform::JSONDecoder>();
    decoder->dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    return decoder;
}

// Messages show only a short prefix of the token: the full token is the key to the
// user's published data and a message may end up in a screenshot or a log.
std::string maskedToken(const std::string& token) {
    // An empty token gives an empty string, with no ellipsis.
    if (token.empty()) return {};
    // Keeps the first six graphemes and adds an ellipsis, so "abcdefghij" is shown as "abcdef…".
    return platform::graphemePrefix(token, 6) + "\u2026";
}

std::string pairingErrorMessage(const QuotaCloudPairingError& error, bool chinese) {
    using Kind = QuotaCloudPairingError::Kind;
    // The token and container kinds append their payload. The missing-record kind masks it first;
    // the two container kinds append it as it is.
    switch (error.kind()) {
    case Kind::missingCloudRecord:
        return (chinese ? "这个配对 token 已不可用。请在 Mac 上刷新二维码后重新扫码。\nToken: "
                        : "This pairing token is no longer available. Refresh the QR code on Mac and scan "
                          "again.\nToken: ") +
               maskedToken(error.payload());
    case Kind::invalidContainerIdentifier:
        return (chinese ? "当前构建的跨账号配对配置不正确。\nCloudKit 容器: "
                        : "Cross-account pairing is not configured correctly on this build.\nCloudKit container: ") +
               error.payload();
    case Kind::accessDenied:
        return (chinese ? "当前 App 或容器没有 CloudKit 配对权限。\nCloudKit 容器: "
                        : "CloudKit pairing is blocked for this app or container.\nCloudKit container: ") +
               error.payload();
    case Kind::invalidPairingURL:
        return chinese ? "二维码或配对链接格式不正确。" : "The QR code or pairing link format is invalid.";
    case Kind::missingSnapshotData:
        return chinese ? "配对载荷不完整。请先在 Mac 上刷新一次，再重新生成二维码。"
                       : "The pairing payload is incomplete. Refresh the Mac once and generate a new QR code.";
    case Kind::iCloudUnavailable:
        return chinese ? "iCloud 不可用。请登录 iCloud 以使用跨账号配对功能。"
                       : "iCloud is not available. Sign in to iCloud to use cross-account pairing.";
    }
    // Reached only for a kind that the switch does not list.
    return {};
}

std::string localizedDescription(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Error*>(&error)) return described->description();
    return error.what();
}

std::optional<std::string> cloudKitErrorMessage(const ck::CloudKitError& error, const std::string& containerID,
                                                bool chinese) {
    // Setup and permission codes name the container. Transient codes, rate limiting included, ask
    // the user to try again. Missing-item codes point to an expired code or an unpublished
    // snapshot.
    switch (error.code()) {
    case ck::ErrorCode::badContainer:
    case ck::ErrorCode::missingEntitlement:
    case ck::ErrorCode::notAuthenticated:
    case ck::ErrorCode::permissionFailure:
    case ck::ErrorCode::invalidArguments:
    case ck::ErrorCode::badDatabase:
        return (chinese ? "跨账号配对无法访问 CloudKit。请检查 App ID、容器配置，以及 iCloud/CloudKit "
                          "capability。\nCloudKit 容器: "
                        : "Cross-account pairing could not access CloudKit. Check the app ID, container, and "
                          "iCloud/CloudKit capability.\nCloudKit container: ") +
               containerID;
    case ck::ErrorCode::networkUnavailable:
    case ck::ErrorCode::networkFailure:
    case ck::ErrorCode::serviceUnavailable:
    case ck::ErrorCode::requestRateLimited:
        return chinese ? "CloudKit 当前暂时不可用。请检查网络后稍后重试。"
                       : "CloudKit is temporarily unavailable. Check the network and try again in a moment.";
    case ck::ErrorCode::unknownItem:
    case ck::ErrorCode::zoneNotFound:
        return chinese ? "这个二维码已过期，或对应 Mac 还没有发布快照。请先在 Mac 上刷新一次，再重新扫码。"
                       : "This QR code has expired or the paired Mac has not published its snapshot yet. Refresh "
                         "once on Mac and scan again.";
    default:
        break;
    }
    // For any other code, the lowercased description is searched for "container" or "invalid id".
    const std::string description = platform::lowercased(error.description());
    if (description.find("container") != std::string::npos || description.find("invalid id") != std::string::npos) {
        return (chinese ? "跨账号配对当前指向了无效的 CloudKit 容器。\nCloudKit 容器: "
                        : "Cross-account pairing is pointing at an invalid CloudKit container.\nCloudKit container: ") +
               containerID;
    }
    // No match; userFacingMessage then falls back to its generic text.
    return std::nullopt;
}

} // namespace
} // namespace cloud_pairing_service

QuotaCloudPairingService::QuotaCloudPairingService(QuotaSyncConfiguration configuration,
                                                   platform::cloudkit::ServiceEnvironment environment)
    : configuration(std::move(configuration)),
      encoder(cloud_pairing_service::makePairingEncoder()),
      decoder(cloud_pairing_service::makePairingDecoder()),
      saveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt},
      environment(std::move(environment)) {}

std::optional<platform::URL> QuotaCloudPairingService::pairingURL(const std::string& pairingToken) const {
    platform::URLComponents components;
    components.setScheme(configuration.pairingURLScheme);
    components.setHost("pair");
    components.setQueryItems(std::vector<platform::URLQueryItem>{{"token", pairingToken}});
    return components.url();
}

std::optional<std::string> QuotaCloudPairingService::pairingToken(const platform::URL& url) const {
    if (url.scheme().empty()) return std::nullopt;
    // The scheme is compared without regard to case. The host and path are never checked.
    if (platform::lowercased(url.scheme()) != platform::lowercased(configuration.pairingURLScheme)) {
        return std::nullopt;
    }
    const auto items = url.components().queryItems();
    // A link with no query, or an empty one, yields no token.
    if (!items || items->empty()) return std::nullopt;
    for (const auto& item : *items) {
        // Only the first "token" item counts, even when it carries no value.
        if (item.name == "token") return item.value;
    }
    return std::nullopt;
}

void QuotaCloudPairingService::ensureCloudKitAvailable() const {
    brinkvault::ensureCloudKitAvailable(configuration, environment);
}

std::string QuotaCloudPairingService::userFacingMessage(const std::exception& error,
                                                        QuotaLanguagePreference language) const {
    // A language code starting with "zh" selects Chinese; any other code selects English.
    const bool chinese = QuotaExperience::languageCode(language).starts_with("zh");
    // A pairing error is checked before a CloudKit error, so its own message always wins.
    if (const auto* pairingError = dynamic_cast<const QuotaCloudPairingError*>(&error)) {
        return cloud_pairing_service::pairingErrorMessage(*pairingError, chinese);
    }
    if (const auto* cloudKitError = dynamic_cast<const platform::cloudkit::CloudKitError*>(&error)) {
        if (auto message =
                cloud_pairing_service::cloudKitErrorMessage(*cloudKitError, configuration.cloudKitContainerID, chinese)) {
            return *message;
        }
    }
    // The generic fallback, used for any error the earlier checks did not turn into a message.
    return (chinese ? "配对失败：" : "Pairing failed: ") + cloud_pairing_service::localizedDescription(error);
}

platform::cloudkit::Database QuotaCloudPairingService::publicDatabase() const {
    // Whitespace around the configured container ID is trimmed before the container is opened.
    const platform::cloudkit::Container container(platform::trimmed(configuration.cloudKitContainerID), environment);
    return container.publicCloudDatabase();
}

} // namespace brinkvault
