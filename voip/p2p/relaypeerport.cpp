/*
 * Moves a connection through the port's relay server list and carries its traffic over whichever
 * server is current. The port stores the servers and socket options, and each connection holds an
 * index into that list plus one socket. Timeouts, failed socket creation and closed sockets all
 * queue the same retry message, and its handler advances the index only while the connection is
 * not writable. Outgoing data is looked up by the remote candidate's address but sent to the
 * current server's address, and incoming data is accepted from that server alone. Servers must be
 * added before connections are created, since an empty list yields none.
 */
#include "voip/p2p/relaypeerport.h"

#include "voip/base/logging.h"
#include "voip/base/timeutils.h"

namespace cricket {

using talk_base::AsyncPacketSocket;
using talk_base::SocketAddress;

namespace {
// Shares the handler with the base connection's own messages, so it must differ from every id used
// there.
constexpr uint32_t kMsgRetry = 40000;
constexpr int kTcpConnectWait = 2000;
constexpr int kServerWait = 4000;
} // namespace

RelayPeerPort::RelayPeerPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                             talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                             const std::string& username, const std::string& password,
                             const std::string& relayKey)
    : Port(thread, RELAYPEER_PORT_TYPE, factory, network, ip, minPort, maxPort), relay_key_(relayKey) {
    set_username_fragment(username);
    set_password(password);
}

RelayPeerPort::~RelayPeerPort() {
    // Messages still queued for this port would otherwise be dispatched to a destroyed object.
    thread()->Clear(this);
}

RelayPeerPort* RelayPeerPort::Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                                     talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                                     const std::string& username, const std::string& password,
                                     const std::string& relayKey) {
    return new RelayPeerPort(thread, factory, network, ip, minPort, maxPort, username, password, relayKey);
}

void RelayPeerPort::PrepareAddress() {
    // Port 0, because no socket is bound here; each connection opens its own later.
    AddAddress(SocketAddress(ip(), 0), "udp", true);
}

Connection* RelayPeerPort::CreateConnection(const Candidate& remote, CandidateOrigin origin) {
    if (origin != ORIGIN_MESSAGE || remote.type() != RELAY_PORT_TYPE)
        return nullptr;
    if (servers_.empty())
        return nullptr; // nothing to reach the relay through
    auto* conn = new RelayPeerConnection(this, remote);
    // Registered before it starts, because the lookup below finds connections by remote address.
    AddConnection(conn);
    conn->Start();
    // Start() may have found no server at all; the connection is then on its way out.
    return GetConnection(remote.address()) == conn ? conn : nullptr;
}

int RelayPeerPort::SendTo(const void* data, size_t size, const SocketAddress& addr, bool) {
    // The address is the remote candidate's and serves only as the lookup key; Send picks the real
    // destination.
    Connection* conn = GetConnection(addr);
    if (!conn)
        return -1;
    const int sent = conn->Send(data, size);
    if (sent < 0)
        error_ = conn->GetError();
    return sent;
}

int RelayPeerPort::SetOption(talk_base::Socket::Option opt, int value) {
    int result = 0;
    for (auto& [addr, conn] : connections()) {
        // The cast holds because CreateConnection makes no other kind of connection.
        auto* c = static_cast<RelayPeerConnection*>(conn);
        if (c->socket() && c->SetSocketOption(opt, value) < 0) {
            result = -1;
            error_ = c->GetError();
        }
    }
    // Kept even if a socket refused it, and replayed in order on every later socket, so with
    // repeated options the last value is applied last.
    options_.emplace_back(opt, value);
    return result;
}

RelayPeerConnection::RelayPeerConnection(RelayPeerPort* port, const Candidate& remote)
    : Connection(port, 0, remote), peer_port_(port) {}

RelayPeerConnection::~RelayPeerConnection() = default;

void RelayPeerConnection::Start() {
    ConnectNextServer();
}

int RelayPeerConnection::SetSocketOption(talk_base::Socket::Option opt, int value) {
    const int r = socket_ ? socket_->SetOption(opt, value) : 0;
    if (r < 0)
        error_ = socket_->GetError();
    return r;
}

const ProtocolAddress* RelayPeerPort::ServerOf(const Connection* connection) const {
    return static_cast<const RelayPeerConnection*>(connection)->CurrentServer();
}

// Null before the first attempt and after the list runs out. The pointer refers into the port's
// vector, so adding a server can invalidate it.
const ProtocolAddress* RelayPeerConnection::CurrentServer() const {
    if (server_index_ < 0 || size_t(server_index_) >= peer_port_->servers().size())
        return nullptr;
    return &peer_port_->servers()[size_t(server_index_)];
}

void RelayPeerConnection::ConnectNextServer() {
    // A deadline left from the previous server would otherwise cut the new attempt short.
    port()->thread()->Clear(this, kMsgRetry);
    requests().Clear();
    ++server_index_;
    // With two servers the index goes from -1 to 0, then 1; the next step gives 2, which ends the
    // search and restores -1.
    if (size_t(server_index_) >= peer_port_->servers().size()) {
        server_index_ = -1;
        TLOG(LS_INFO) << "relay peer " << remote_candidate().address().ToString() << ": no server left";
        socket_.reset();
        // Deleted through the port's thread, as every connection is; no caller is left on the stack.
        Destroy();
        return;
    }
    socket_.reset();
    const ProtocolAddress* server = CurrentServer();
    const SocketAddress local(peer_port_->ip(), 0);
    talk_base::PacketSocketFactory* factory = peer_port_->socket_factory();
    if (server->proto == PROTO_UDP) {
        socket_.reset(factory->CreateUdpSocket(local, peer_port_->min_port(), peer_port_->max_port()));
    } else if (server->proto == PROTO_TCP || server->proto == PROTO_SSLTCP) {
        socket_.reset(factory->CreateClientTcpSocket(local, server->address, peer_port_->proxy(),
                                                     peer_port_->user_agent(),
                                                     server->proto == PROTO_SSLTCP));
    }
    if (!socket_) {
        if (writable())
            set_write_state(STATE_WRITE_TIMEOUT);
        // Posted rather than called directly, so a run of failing servers does not nest calls.
        port()->thread()->Post(this, kMsgRetry);
        return;
    }
    socket_->SignalReadPacket.connect(this, &RelayPeerConnection::OnSocketReadPacket);
    // A new socket knows nothing of options set earlier, so they are applied again after every
    // server change.
    for (const auto& [opt, value] : peer_port_->options())
        socket_->SetOption(opt, value);
    // UDP has no handshake, so the first ping leaves at once; the stream protocols wait for
    // OnSocketConnect.
    if (server->proto == PROTO_UDP) {
        set_connected(true);
        Ping(talk_base::Time());
    } else {
        set_connected(false);
        socket_->SignalConnect.connect(this, &RelayPeerConnection::OnSocketConnect);
        socket_->SignalClose.connect(this, &RelayPeerConnection::OnSocketClose);
        port()->thread()->PostDelayed(kTcpConnectWait, this, kMsgRetry);
    }
    port()->thread()->PostDelayed(kServerWait, this, kMsgRetry);
}

void RelayPeerConnection::OnMessage(talk_base::Message* msg) {
    if (msg->message_id != kMsgRetry) {
        Connection::OnMessage(msg);
        return;
    }
    // A UDP server silent for 4000 ms is given up here, while a connection that became writable in
    // time keeps its server.
    if (write_state() != STATE_WRITABLE)
        ConnectNextServer();
}

void RelayPeerConnection::OnSocketConnect(AsyncPacketSocket* socket) {
    // An event from a socket that has since been replaced must not change the state of the current
    // attempt.
    if (socket != socket_.get())
        return;
    set_connected(true);
    Ping(talk_base::Time());
}

void RelayPeerConnection::OnSocketClose(AsyncPacketSocket* socket, int) {
    if (socket != socket_.get())
        return;
    set_connected(false);
    // Must come before the retry is handled: a connection still marked writable would stay on the
    // closed socket.
    set_write_state(STATE_WRITE_TIMEOUT);
    // Queued because advancing destroys the socket, which is still in the middle of raising this
    // signal.
    port()->thread()->Post(this, kMsgRetry);
}

void RelayPeerConnection::OnSocketReadPacket(AsyncPacketSocket* socket, const char* data, size_t size,
                                             const SocketAddress& remote) {
    const ProtocolAddress* server = CurrentServer();
    if (socket != socket_.get() || !server || remote != server->address)
        return;
    Connection::OnReadPacket(data, size);
}

int RelayPeerConnection::Send(const void* data, size_t size) {
    const ProtocolAddress* server = CurrentServer();
    if (!socket_ || !server) {
        error_ = talk_base::kErrorWouldBlock;
        return -1;
    }
    // The payload goes out with no relay header, addressed to the server rather than to the remote
    // candidate.
    const int sent = socket_->SendTo(data, size, server->address);
    if (sent < 0) {
        error_ = socket_->GetError();
        return sent;
    }
    CountSent(size);
    // Reports the caller's full size on success, whatever count the socket returned.
    return int(size);
}

} // namespace cricket
