// Packet sockets of the call transport: UDP datagrams, and TCP streams that carry packets each behind
// a 16-bit big-endian length. A socket lives on the transport thread that made it (its Qt socket does)
// and is used and deleted there; its signals are raised there. A slot may delete the socket.
#pragma once

#include "voip/base/proxyinfo.h"
#include "voip/base/sigslot.h"
#include "voip/base/socketaddress.h"

#include <cstddef>
#include <string>

namespace talk_base {

// Error numbers that the transport reports (the values its peers and callers know).
constexpr int kErrorWouldBlock = 35;
constexpr int kErrorNotConnected = 57;
constexpr int kErrorMessageSize = 40;
constexpr int kErrorConnectionReset = 54;

struct Socket {
    enum Option { OPT_DONTFRAGMENT = 0, OPT_RCVBUF = 1, OPT_SNDBUF = 2, OPT_NODELAY = 3 };
};

class AsyncPacketSocket : public sigslot::has_slots {
public:
    enum State { STATE_CLOSED, STATE_BINDING, STATE_BOUND, STATE_CONNECTING, STATE_CONNECTED };

    ~AsyncPacketSocket() override = default;

    virtual SocketAddress GetLocalAddress() const = 0;
    virtual SocketAddress GetRemoteAddress() const = 0;
    // Bytes accepted, or -1 with GetError() set.
    virtual int Send(const void* data, size_t size) = 0;
    virtual int SendTo(const void* data, size_t size, const SocketAddress& address) = 0;
    virtual int Close() = 0;
    virtual State GetState() const = 0;
    virtual int GetOption(Socket::Option option, int* value) = 0;
    virtual int SetOption(Socket::Option option, int value) = 0;
    virtual int GetError() const = 0;

    // (socket, data, size, sender)
    sigslot::signal<AsyncPacketSocket*, const char*, size_t, const SocketAddress&> SignalReadPacket;
    sigslot::signal<AsyncPacketSocket*, const SocketAddress&> SignalAddressReady;
    sigslot::signal<AsyncPacketSocket*> SignalConnect;
    // (socket, error); raised once when the peer or the network ends a stream.
    sigslot::signal<AsyncPacketSocket*, int> SignalClose;
    // (listening socket, accepted socket); the receiver owns the accepted socket.
    sigslot::signal<AsyncPacketSocket*, AsyncPacketSocket*> SignalNewConnection;
};

// Makes the sockets; call it on the transport thread where the sockets will live.
class PacketSocketFactory {
public:
    virtual ~PacketSocketFactory() = default;
    // Bound to `address`'s IP and a port in min..max (any port when both are 0); none on failure.
    virtual AsyncPacketSocket* CreateUdpSocket(const SocketAddress& address, int minPort, int maxPort) = 0;
    virtual AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& address, int minPort, int maxPort,
                                                     bool ssl) = 0;
    // Connects from `local` to `remote`, through `proxy` when it has a type; `ssl` wraps the stream in
    // TLS with the server's certificate verified.
    virtual AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local, const SocketAddress& remote,
                                                     const ProxyInfo& proxy, const std::string& userAgent,
                                                     bool ssl) = 0;
};

class BasicPacketSocketFactory : public PacketSocketFactory {
public:
    AsyncPacketSocket* CreateUdpSocket(const SocketAddress& address, int minPort, int maxPort) override;
    AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& address, int minPort, int maxPort,
                                             bool ssl) override;
    AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local, const SocketAddress& remote,
                                             const ProxyInfo& proxy, const std::string& userAgent,
                                             bool ssl) override;
};

} // namespace talk_base
