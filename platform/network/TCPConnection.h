#pragma once
// TCP connections over the system's sockets (standalone Asio), behind
// ConnectionFactory::system().
//
// Name lookup runs on Asio's own resolver thread and the handshake on one process-wide
// network thread, so neither ever blocks the queue a connection reports to. States, as the
// platform reports them: connected → `ready`; refused, unreachable or a name that does not
// resolve → `waiting` with the error (the platform would retry; this one waits for cancel());
// the connection timeout and any other error → `failed`. cancel() closes the socket, then
// reports `cancelled` once.

#include <memory>
#include <string>

#include "platform/network/Connection.h"

namespace brinkvault::platform::network {

std::shared_ptr<Connection> makeTCPConnection(const std::string& host, EndpointPort port,
                                              const ConnectionParameters& parameters);

} // namespace brinkvault::platform::network
