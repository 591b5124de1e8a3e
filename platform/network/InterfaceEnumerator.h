#pragma once
// The machine's network interfaces and their addresses, one entry per address as the
// system lists them (getifaddrs), with each address as numeric text (getnameinfo).
// A seam: tests hand the subnet operations a list of their own.

#include <optional>
#include <string>
#include <vector>

namespace brinkvault::platform::network {

struct InterfaceAddress {
    enum class Family { none, ipv4, ipv6, other };

    std::string name;
    bool isUp = false;
    bool isLoopback = false;
    // `none` for an entry without an address.
    Family family = Family::none;
    // The address as numeric text; no value when it has none or it did not convert.
    std::optional<std::string> numericHost;

    bool operator==(const InterfaceAddress&) const = default;
};

class InterfaceEnumerator {
public:
    virtual ~InterfaceEnumerator() = default;

    // In the system's order; no value when the system cannot list its interfaces.
    virtual std::optional<std::vector<InterfaceAddress>> interfaceAddresses() const = 0;

    // The system's own list.
    static const InterfaceEnumerator& system();
};

// A fixed list (or a failed enumeration when given no value).
class FixedInterfaceEnumerator final : public InterfaceEnumerator {
public:
    explicit FixedInterfaceEnumerator(std::optional<std::vector<InterfaceAddress>> addresses)
        : addresses_(std::move(addresses)) {}
    std::optional<std::vector<InterfaceAddress>> interfaceAddresses() const override { return addresses_; }

private:
    std::optional<std::vector<InterfaceAddress>> addresses_;
};

} // namespace brinkvault::platform::network
