#pragma once
// A TCP listener on 127.0.0.1 at a port the system picks, for probes that need a real peer.
// The backlog completes handshakes without accept(), so nothing has to serve it; a caller
// that connects many times drains it now and then.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace brinkvault::testsupport {

class LoopbackListener {
public:
    LoopbackListener() {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor_ < 0) throw std::runtime_error("socket() failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(descriptor_, 4096) != 0 ||
            ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(descriptor_);
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

    // Accepts and closes every connection waiting in the backlog; never blocks.
    void drain() {
        while (true) {
            const int accepted = ::accept(descriptor_, nullptr, nullptr);
            if (accepted < 0) return;
            ::close(accepted);
        }
    }

    // Stops listening; the port then refuses connections.
    void close() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
inline std::uint16_t closedLoopbackPort() {
    LoopbackListener listener;
    return listener.port();
}

} // namespace brinkvault::testsupport
