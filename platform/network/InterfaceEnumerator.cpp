/*
 * Lists the machine's interface addresses from getifaddrs, one InterfaceAddress per list entry,
 * with the family and numeric text worked out by the helpers here. The system list is freed on
 * every return path, including when a push_back throws, because ownership passes to a unique_ptr
 * as soon as getifaddrs succeeds.
 */
#include "platform/network/InterfaceEnumerator.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <memory>

namespace brinkvault::platform::network {
namespace interface_enumerator {
namespace {

// getnameinfo needs the exact sockaddr size; families without a known size give 0, which
// numericHostOf treats as "no text".
socklen_t addressLength(const sockaddr& address) {
    switch (address.sa_family) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return 0;
    }
}

InterfaceAddress::Family familyOf(const sockaddr* address) {
    if (!address) return InterfaceAddress::Family::none;
    switch (address->sa_family) {
    case AF_INET: return InterfaceAddress::Family::ipv4;
    case AF_INET6: return InterfaceAddress::Family::ipv6;
    default: return InterfaceAddress::Family::other;
    }
}

std::optional<std::string> numericHostOf(const sockaddr* address) {
    if (!address) return std::nullopt;
    const socklen_t length = addressLength(*address);
    if (length == 0) return std::nullopt;
    std::array<char, NI_MAXHOST> buffer{};
    if (getnameinfo(address, length, buffer.data(), buffer.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
        return std::nullopt;
    }
    std::string text(buffer.data());
    if (text.empty()) return std::nullopt;
    return text;
}

class SystemInterfaceEnumerator final : public InterfaceEnumerator {
public:
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() const override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return std::nullopt;
        const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
        std::vector<InterfaceAddress> addresses;
        // Entries with no address are kept, with family none and no numericHost, so callers see
        // every interface name the system lists.
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            InterfaceAddress address;
            address.name = entry->ifa_name ? entry->ifa_name : "";
            address.isUp = (entry->ifa_flags & IFF_UP) != 0;
            address.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            address.family = familyOf(entry->ifa_addr);
            address.numericHost = numericHostOf(entry->ifa_addr);
            addresses.push_back(std::move(address));
        }
        return addresses;
    }
};

} // namespace
} // namespace interface_enumerator

// A function-local static, built once on first use even when several threads call this at the same
// time.
const InterfaceEnumerator& InterfaceEnumerator::system() {
    static const interface_enumerator::SystemInterfaceEnumerator shared;
    return shared;
}

} // namespace brinkvault::platform::network
