/*
 * Gathers a call's UDP addresses and carries its packets through one UDP socket per port. Create
 * hands a port out only once Init has given it a socket; PrepareAddress then leads to an address,
 * directly for a plain UDP port and after a binding exchange for a STUN port. The STUN port uses
 * the same socket for the server and for peers, and its OnReadPacket tells the two apart by
 * sender. A binding request that is answered, refused or timed out can queue its own successor in
 * the port's request manager, which keeps the exchange going.
 */
#include "voip/p2p/udpport.h"

#include "voip/base/timeutils.h"

namespace cricket {

using talk_base::SocketAddress;

namespace {
constexpr int kKeepAliveDelay = 10000;
constexpr int kRetryDelay = 50;
constexpr int kRetryTimeout = 50000;

bool isRelayType(const std::string& type) {
    return type == RELAY_PORT_TYPE || type == RELAYPEER_PORT_TYPE || type == RELAYPSTN_PORT_TYPE;
}
} // namespace

UDPPort::UDPPort(talk_base::Thread* thread, const std::string& type, talk_base::PacketSocketFactory* factory,
                 talk_base::Network* network, uint32_t ip, int minPort, int maxPort)
    : Port(thread, type, factory, network, ip, minPort, maxPort) {}

UDPPort::~UDPPort() = default;

UDPPort* UDPPort::Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                         talk_base::Network* network, uint32_t ip, int minPort, int maxPort) {
    auto* port = new UDPPort(thread, LOCAL_PORT_TYPE, factory, network, ip, minPort, maxPort);
    // Init is separate from the constructor so that a socket failure can be reported as null; the
    // half-built port is deleted here.
    if (!port->Init()) {
        delete port;
        return nullptr;
    }
    return port;
}

bool UDPPort::Init() {
    socket_.reset(socket_factory()->CreateUdpSocket(SocketAddress(ip(), 0), min_port(), max_port()));
    if (!socket_)
        return false;
    // OnReadPacket is virtual, so this connection made in the base class reaches StunPort's
    // override when the port is a STUN port.
    socket_->SignalReadPacket.connect(this, &UDPPort::OnReadPacket);
    socket_->SignalAddressReady.connect(this, &UDPPort::OnAddressReady);
    return true;
}

void UDPPort::PrepareAddress() {
    // A socket that is not bound yet adds nothing here; its address arrives later through
    // OnAddressReady.
    if (socket_->GetState() == talk_base::AsyncPacketSocket::STATE_BOUND)
        AddAddress(socket_->GetLocalAddress(), "udp", true);
}

void UDPPort::OnAddressReady(talk_base::AsyncPacketSocket*, const SocketAddress& addr) {
    AddAddress(addr, "udp", true);
}

Connection* UDPPort::CreateConnection(const Candidate& remote, CandidateOrigin) {
    if (remote.protocol() != "udp" || isRelayType(remote.type()))
        return nullptr;
    auto* conn = new ProxyConnection(this, 0, remote);
    AddConnection(conn);
    return conn;
}

int UDPPort::SendTo(const void* data, size_t size, const SocketAddress& addr, bool) {
    const int sent = socket_->SendTo(data, size, addr);
    // error_ is written on failure only, so a later successful send leaves the old code in place.
    // Read GetError() only after a negative result.
    if (sent < 0)
        error_ = socket_->GetError();
    return sent;
}

int UDPPort::SetOption(talk_base::Socket::Option opt, int value) {
    return socket_->SetOption(opt, value);
}

void UDPPort::OnReadPacket(talk_base::AsyncPacketSocket*, const char* data, size_t size,
                           const SocketAddress& addr) {
    DeliverPacket(data, size, addr);
}

// --- STUN port -------------------------------------------------------------------------------------

StunPort::StunPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                   talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                   const SocketAddress& server)
    : UDPPort(thread, STUN_PORT_TYPE, factory, network, ip, minPort, maxPort), server_addr_(server),
      requests_(thread) {
    requests_.SignalSendPacket.connect(this, &StunPort::OnSendPacket);
}

StunPort::~StunPort() = default;

StunPort* StunPort::Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                           talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                           const SocketAddress& server) {
    auto* port = new StunPort(thread, factory, network, ip, minPort, maxPort, server);
    if (!port->Init()) {
        delete port;
        return nullptr;
    }
    return port;
}

void StunPort::PrepareAddress() {
    // A server known only by host name takes two passes: the first starts the lookup, and
    // OnResolveResult calls this method again once the IP is filled in. The resolver_ check keeps
    // a repeated call during the lookup from starting a second one.
    if (server_addr_.IsUnresolved()) {
        if (!resolver_) {
            resolver_ = std::make_unique<talk_base::AsyncResolver>();
            resolver_->SignalDone.connect(this, &StunPort::OnResolveResult);
            resolver_->Start(server_addr_);
        }
        return;
    }
    requests_.Send(new StunPortBindingRequest(this, true, server_addr_));
}

void StunPort::OnResolveResult(talk_base::AsyncResolver* resolver) {
    if (resolver->error() != 0 || resolver->address().ip() == 0)
        return; // no candidate from this port
    // Only the IP is replaced, the port stays as configured. OnReadPacket compares senders with
    // this same field, so replies are recognised only after this step.
    server_addr_.SetIP(resolver->address().ip());
    PrepareAddress();
}

void StunPort::OnSendPacket(const void* data, size_t size, StunRequest* req) {
    // The cast holds because StunPortBindingRequest is the only kind of request put into
    // requests_; another kind would need a different way to find its destination.
    auto* request = static_cast<StunPortBindingRequest*>(req);
    if (socket_->SendTo(data, size, request->server_addr()) < 0)
        error_ = socket_->GetError();
}

void StunPort::OnReadPacket(talk_base::AsyncPacketSocket* socket, const char* data, size_t size,
                            const SocketAddress& addr) {
    // Both IP and port must match. Whatever comes from the server's address ends here, even if it
    // answers no request, and is not delivered as a peer's packet.
    if (addr.ip() == server_addr_.ip() && addr.port() == server_addr_.port()) {
        requests_.CheckResponse(data, size);
        return;
    }
    UDPPort::OnReadPacket(socket, data, size, addr);
}

StunPortBindingRequest::StunPortBindingRequest(StunPort* port, bool keepAlive, const SocketAddress& server)
    : port_(port), keep_alive_(keepAlive), server_addr_(server), start_time_(talk_base::Time()) {}

void StunPortBindingRequest::Prepare(StunMessage* request) {
    request->SetType(STUN_BINDING_REQUEST);
}

void StunPortBindingRequest::OnResponse(StunMessage* response) {
    const StunAddressAttribute* mapped = response->GetAddress(STUN_ATTR_MAPPED_ADDRESS);
    // A response without an IPv4 mapped address yields no candidate, but the keep-alive below
    // still goes on.
    if (mapped && mapped->family() == kStunAddressFamilyIPv4)
        port_->OnMappedAddress(SocketAddress(mapped->ip(), mapped->port()));
    // Success renews without looking at the request's age; RenewsStill is asked only after errors
    // and timeouts.
    if (keep_alive_)
        port_->requests_.SendDelayed(new StunPortBindingRequest(port_, true, server_addr_), kKeepAliveDelay);
}

bool StunPortBindingRequest::RenewsStill() const {
    // Age counts from construction, so the delay before a queued request is sent is part of it.
    // One built at 0 with a delay of 10000 that fails at 12000 still renews; at exactly 50000 it
    // does too, at 50001 no more. Each successor starts with a fresh time.
    return keep_alive_ && talk_base::TimeSince(start_time_) <= uint32_t(kRetryTimeout);
}

void StunPortBindingRequest::OnErrorResponse(StunMessage*) {
    if (RenewsStill())
        port_->requests_.SendDelayed(new StunPortBindingRequest(port_, true, server_addr_), kKeepAliveDelay);
}

void StunPortBindingRequest::OnTimeout() {
    if (RenewsStill())
        port_->requests_.SendDelayed(new StunPortBindingRequest(port_, true, server_addr_), kRetryDelay);
}

} // namespace cricket
