/*
 * Carries P2P traffic over TCP, on sockets it dials and on sockets the peer opens. An accepted
 * socket waits in incoming_ under its remote address, and its packets go through the port's own
 * OnReadPacket. CreateConnection looks there first and hands a match to the new TCPConnection,
 * which otherwise dials out. From then on the connection owns the socket and receives its packets
 * and close event.
 */
#include "voip/p2p/tcpport.h"

#include "voip/base/logging.h"

namespace cricket {

using talk_base::AsyncPacketSocket;
using talk_base::SocketAddress;

TCPPort::TCPPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                 talk_base::Network* network, uint32_t ip, int minPort, int maxPort, bool allowListen)
    : Port(thread, LOCAL_PORT_TYPE, factory, network, ip, minPort, maxPort), allow_listen_(allowListen) {}

TCPPort::~TCPPort() = default;

TCPPort* TCPPort::Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                         talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                         bool allowListen) {
    auto* port = new TCPPort(thread, factory, network, ip, minPort, maxPort, allowListen);
    if (!port->Init()) {
        delete port;
        return nullptr;
    }
    return port;
}

// A port that may not listen has no socket_ and still counts as initialised.
bool TCPPort::Init() {
    if (!allow_listen_)
        return true;
    socket_.reset(
        socket_factory()->CreateServerTcpSocket(SocketAddress(ip(), 0), min_port(), max_port(), false));
    if (!socket_)
        return false;
    socket_->SignalNewConnection.connect(this, &TCPPort::OnNewConnection);
    socket_->SignalAddressReady.connect(this, &TCPPort::OnAddressReady);
    return true;
}

// A port that does not listen offers its address with port 0, as there is no port to reach it on.
// If the listening socket is neither bound nor closed, nothing is added here, and OnAddressReady
// adds the address once the socket reports it.
void TCPPort::PrepareAddress() {
    if (!socket_) {
        AddAddress(SocketAddress(ip(), 0), "tcp", true);
        return;
    }
    const auto state = socket_->GetState();
    if (state == AsyncPacketSocket::STATE_BOUND || state == AsyncPacketSocket::STATE_CLOSED)
        AddAddress(socket_->GetLocalAddress(), "tcp", true);
}

void TCPPort::OnAddressReady(AsyncPacketSocket*, const SocketAddress& addr) {
    AddAddress(addr, "tcp", true);
}

void TCPPort::OnNewConnection(AsyncPacketSocket*, AsyncPacketSocket* socket) {
    // Owned from the start, so the early return for a full list destroys the socket. With 16
    // entries waiting, the 17th is refused.
    std::unique_ptr<AsyncPacketSocket> owned(socket);
    if (incoming_.size() >= kMaxIncoming) {
        // A peer that opens connection after connection gets no more room than this.
        TLOG(LS_WARNING) << "TCP port " << name() << ": refusing a connection from "
                         << socket->GetRemoteAddress().ToString() << ", " << kMaxIncoming << " wait already";
        return;
    }
    socket->SignalReadPacket.connect(this, &TCPPort::OnIncomingPacket);
    socket->SignalClose.connect(this, &TCPPort::OnIncomingClose);
    incoming_.push_back(Incoming{socket->GetRemoteAddress(), std::move(owned)});
}

void TCPPort::OnIncomingPacket(AsyncPacketSocket* socket, const char* data, size_t size,
                               const SocketAddress&) {
    for (const Incoming& in : incoming_) {
        if (in.socket.get() == socket) {
            // A copy: reading the packet may hand the socket to a connection, which ends its entry.
            const SocketAddress remote = in.addr;
            OnReadPacket(data, size, remote);
            return;
        }
    }
}

void TCPPort::OnIncomingClose(AsyncPacketSocket* socket, int) {
    for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
        if (it->socket.get() == socket) {
            // The socket is still emitting its close signal, so it goes to the thread for disposal
            // instead of being deleted here. Releasing it first keeps the erase from deleting it.
            thread()->Dispose(it->socket.release());
            incoming_.erase(it);
            return;
        }
    }
}

// Moves the waiting socket that came from `addr` out to the caller, or returns null. The port's
// handlers are disconnected so that later packets and the close reach the connection alone.
std::unique_ptr<AsyncPacketSocket> TCPPort::TakeIncoming(const SocketAddress& addr) {
    for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
        if (it->addr == addr) {
            std::unique_ptr<AsyncPacketSocket> socket = std::move(it->socket);
            incoming_.erase(it);
            socket->SignalReadPacket.disconnect(this);
            socket->SignalClose.disconnect(this);
            return socket;
        }
    }
    return nullptr;
}

// Returns null for a candidate this port cannot serve: another protocol, a relay type, one that
// came through another port, or ssltcp with this port as its origin.
Connection* TCPPort::CreateConnection(const Candidate& remote, CandidateOrigin origin) {
    if (remote.protocol() != "tcp" && remote.protocol() != "ssltcp")
        return nullptr;
    if (remote.type() == RELAY_PORT_TYPE || remote.type() == RELAYPEER_PORT_TYPE ||
        remote.type() == RELAYPSTN_PORT_TYPE)
        return nullptr;
    if (origin == ORIGIN_OTHER_PORT)
        return nullptr;
    if (origin == ORIGIN_THIS_PORT && remote.protocol() == "ssltcp")
        return nullptr;
    TCPConnection* conn = nullptr;
    if (std::unique_ptr<AsyncPacketSocket> socket = TakeIncoming(remote.address())) {
        conn = new TCPConnection(this, remote, socket.release());
    } else {
        conn = new TCPConnection(this, remote);
    }
    AddConnection(conn);
    return conn;
}

int TCPPort::SendTo(const void* data, size_t size, const SocketAddress& addr, bool) {
    AsyncPacketSocket* socket = nullptr;
    if (auto* conn = static_cast<TCPConnection*>(GetConnection(addr))) {
        socket = conn->socket();
    } else {
        // With no connection yet, data for a waiting peer goes out on the socket that peer opened.
        for (const Incoming& in : incoming_) {
            if (in.addr == addr)
                socket = in.socket.get();
        }
    }
    if (!socket)
        return -1;
    const int sent = socket->Send(data, size);
    if (sent < 0)
        error_ = socket->GetError();
    return sent;
}

// Acts on the listening socket alone; -1 when the port does not listen.
int TCPPort::SetOption(talk_base::Socket::Option opt, int value) {
    return socket_ ? socket_->SetOption(opt, value) : -1;
}

int TCPPort::GetOption(talk_base::Socket::Option opt, int* value) {
    return socket_ ? socket_->GetOption(opt, value) : -1;
}

TCPConnection::TCPConnection(TCPPort* port, const Candidate& remote, AsyncPacketSocket* socket)
    : Connection(port, 0, remote), socket_(socket) {
    // An accepted socket is used as it is. Otherwise one is dialled from the network's address, or
    // the port's when there is no network, with local port 0 so that no fixed port is asked for.
    if (!socket_) {
        const bool ssl = remote.protocol() == "ssltcp";
        const uint32_t ip = port->network() ? port->network()->ip() : port->ip();
        socket_.reset(port->socket_factory()->CreateClientTcpSocket(SocketAddress(ip, 0), remote.address(),
                                                                    port->proxy(), port->user_agent(), ssl));
        // A dialled socket counts as unconnected until OnConnect. If the factory returns none,
        // socket_ stays null and Send fails with kErrorNotConnected.
        if (socket_) {
            set_connected(false);
            socket_->SignalConnect.connect(this, &TCPConnection::OnConnect);
        }
    }
    if (socket_) {
        socket_->SignalReadPacket.connect(this, &TCPConnection::OnReadPacket);
        socket_->SignalClose.connect(this, &TCPConnection::OnClose);
    }
}

TCPConnection::~TCPConnection() = default;

int TCPConnection::Send(const void* data, size_t size) {
    if (!socket_) {
        error_ = talk_base::kErrorNotConnected;
        return -1;
    }
    // Reported like a blocked socket: the caller may try again once the connection is writable.
    if (!writable()) {
        error_ = talk_base::kErrorWouldBlock;
        return -1;
    }
    const int sent = socket_->Send(data, size);
    if (sent < 0) {
        error_ = socket_->GetError();
    } else {
        CountSent(size_t(sent));
    }
    return sent;
}

void TCPConnection::OnConnect(AsyncPacketSocket*) {
    set_connected(true);
}

void TCPConnection::OnClose(AsyncPacketSocket*, int) {
    set_connected(false);
    // A closed TCP socket carries nothing more, so the connection goes straight to the timed-out
    // write state.
    set_write_state(STATE_WRITE_TIMEOUT);
}

void TCPConnection::OnReadPacket(AsyncPacketSocket*, const char* data, size_t size, const SocketAddress&) {
    Connection::OnReadPacket(data, size);
}

} // namespace cricket
