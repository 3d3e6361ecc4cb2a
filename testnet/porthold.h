// A loopback TCP port kept while its server is stopped, so that the server comes back where its clients
// knew it. The port is bound by a socket that does not listen: a client's connection is refused as by a
// stopped server, and no other program on the machine is given the port in the meantime (tests run side
// by side, and a port let go during an outage could go to another test's server, which the clients
// would then talk to).
#pragma once

#include <QtGlobal>

namespace testnet {

class PortHold {
public:
    PortHold() = default;
    ~PortHold();
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

    // Binds 127.0.0.1:port (nothing for port 0); false if the port could not be had.
    bool hold(quint16 port);
    // Lets the port go, for its server to listen on it again.
    void release();

private:
    int fd_ = -1;
};

} // namespace testnet
