#include "testnet/porthold.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testnet {

PortHold::~PortHold() {
    release();
}

bool PortHold::hold(quint16 port) {
    release();
    if (port == 0) {
        return true;
    }
    // A plain bind keeps the port from everyone. Where connections that the server closed still wait
    // on the port, only a bind that allows them succeeds: programs asking for any free port are still
    // not given this one.
    for (const int reuse : {0, 1}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (reuse) {
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fd_ = fd;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void PortHold::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace testnet
