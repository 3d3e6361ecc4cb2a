#include "voip/p2p/relayport.h"

#include "voip/base/helpers.h"
#include "voip/base/logging.h"
#include "voip/base/timeutils.h"

#include <cstring>

namespace cricket {

using talk_base::AsyncPacketSocket;
using talk_base::SocketAddress;

namespace {

constexpr uint32_t kMsgConnectTimeout = 1;
constexpr uint32_t kMsgConnect = 2;
constexpr int kSoftConnectTimeoutMs = 3000;
constexpr int kKeepAliveDelay = 600000;
constexpr int kRetryTimeout = 50000;
constexpr int kAllocateSends = 5;
constexpr size_t kKeptUsernameChars = 2;
const char kDefaultCookie[] = "\x33\xB3\x1F\xB2";
constexpr size_t kCookieOffset = 24;

} // namespace

RelayPort::RelayPort(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                     talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                     const std::string& username, const std::string& password, const std::string& cookie,
                     const std::string& relayKey)
    : Port(thread, RELAY_PORT_TYPE, factory, network, ip, minPort, maxPort),
      magic_cookie_(cookie.empty() ? std::string(kDefaultCookie, 4) : cookie), relay_key_(relayKey) {
    set_username_fragment(username);
    set_password(password);
    entries_.push_back(new RelayEntry(this, SocketAddress()));
}

RelayPort::~RelayPort() {
    thread()->Clear(this);
    for (RelayEntry* e : entries_)
        delete e;
    entries_.clear();
}

RelayPort* RelayPort::Create(talk_base::Thread* thread, talk_base::PacketSocketFactory* factory,
                             talk_base::Network* network, uint32_t ip, int minPort, int maxPort,
                             const std::string& username, const std::string& password,
                             const std::string& cookie, const std::string& relayKey) {
    return new RelayPort(thread, factory, network, ip, minPort, maxPort, username, password, cookie,
                         relayKey);
}

void RelayPort::AddServerAddress(const ProtocolAddress& addr) {
    const auto proxyType = proxy().type;
    if (addr.proto == PROTO_SSLTCP &&
        (proxyType == talk_base::PROXY_HTTPS || proxyType == talk_base::PROXY_UNKNOWN)) {
        server_addr_.push_front(addr);
    } else {
        server_addr_.push_back(addr);
    }
}

const ProtocolAddress* RelayPort::ServerOf(const Connection*) const {
    RelayConnection* current = entries_.empty() ? nullptr : entries_[0]->current_connection();
    return current ? current->protocol_address() : nullptr;
}

const ProtocolAddress* RelayPort::ServerAddress(size_t index) const {
    return index < server_addr_.size() ? &server_addr_[index] : nullptr;
}

void RelayPort::PrepareAddress() {
    ready_ = false;
    entries_[0]->Connect();
}

void RelayPort::SetReady() {
    if (ready_)
        return;
    ready_ = true;
    SignalAddressReady(this);
}

void RelayPort::AddExternalAddress(const ProtocolAddress& addr) {
    const std::string proto = ProtoToString(addr.proto);
    for (const Candidate& c : candidates()) {
        if (c.address() == addr.address && c.protocol() == proto)
            return;
    }
    AddAddress(addr.address, proto, false);
}

void RelayPort::RenewUsername() {
    const std::string current = username_fragment();
    const std::string kept = current.substr(0, kKeptUsernameChars);
    set_username_fragment(kept + talk_base::CreateRandomString(current.size() > kKeptUsernameChars
                                                                   ? current.size() - kKeptUsernameChars
                                                                   : 14));
}

Connection* RelayPort::CreateConnection(const Candidate& remote, CandidateOrigin origin) {
    Candidate cand = remote;
    if (origin == ORIGIN_THIS_PORT && remote.type() == RELAYPEER_PORT_TYPE) {
        // a peer reached us through the relay
    } else if (origin == ORIGIN_MESSAGE && remote.type() == RELAYPSTN_PORT_TYPE) {
        SocketAddress addr = cand.address();
        addr.SetTag(kPstnRelayTag);
        cand.set_address(addr);
    } else {
        return nullptr;
    }
    if (remote.type() == type())
        return nullptr;
    size_t index = 0;
    for (size_t i = 0; i < candidates().size(); ++i) {
        if (candidates()[i].protocol() == remote.protocol()) {
            index = i;
            break;
        }
    }
    auto* conn = new ProxyConnection(this, index, cand);
    AddConnection(conn);
    return conn;
}

int RelayPort::SendTo(const void* data, size_t size, const SocketAddress& addr, bool payload) {
    RelayEntry* entry = nullptr;
    for (RelayEntry* e : entries_) {
        if (e->address().IsNil() && payload) {
            entry = e;
            entry->set_address(addr);
            break;
        }
        if (e->address() == addr) {
            entry = e;
            break;
        }
    }
    if (!entry && payload) {
        entry = new RelayEntry(this, addr);
        entry->SetServerIndex(entries_[0]->ServerIndex());
        entry->Connect();
        entries_.push_back(entry);
    }
    if (!entry || !entry->connected()) {
        entry = entries_[0];
        if (!entry->connected()) {
            error_ = talk_base::kErrorWouldBlock;
            return -1;
        }
    }
    const int sent = entry->SendTo(data, size, addr);
    if (sent <= 0) {
        RelayConnection* conn = entry->current_connection();
        error_ = conn ? conn->socket()->GetError() : 0;
        return -1;
    }
    return int(size);
}

int RelayPort::SetOption(talk_base::Socket::Option opt, int value) {
    int result = 0;
    for (RelayEntry* e : entries_) {
        if (e->SetSocketOption(opt, value) < 0) {
            result = -1;
            error_ = e->current_connection()->socket()->GetError();
        }
    }
    options_.emplace_back(opt, value);
    return result;
}

// --- Entry -----------------------------------------------------------------------------------------

RelayEntry::RelayEntry(RelayPort* port, const SocketAddress& destination) : port_(port), dest_(destination) {}

RelayEntry::~RelayEntry() {
    port_->thread()->Clear(this);
    delete current_connection_;
}

int RelayEntry::SetSocketOption(talk_base::Socket::Option opt, int value) {
    return current_connection_ ? current_connection_->SetSocketOption(opt, value) : 0;
}

void RelayEntry::Connect() {
    if (connected_)
        return;
    const ProtocolAddress* ra = port_->ServerAddress(server_index_);
    if (!ra)
        return; // every server was tried
    if (current_connection_) {
        port_->thread()->Dispose(current_connection_);
        current_connection_ = nullptr;
    }
    AsyncPacketSocket* socket = nullptr;
    const SocketAddress local(port_->ip(), 0);
    if (ra->proto == PROTO_UDP) {
        socket = port_->socket_factory()->CreateUdpSocket(local, port_->min_port(), port_->max_port());
    } else if (ra->proto == PROTO_TCP || ra->proto == PROTO_SSLTCP) {
        socket = port_->socket_factory()->CreateClientTcpSocket(
            local, ra->address, port_->proxy(), port_->user_agent(), ra->proto == PROTO_SSLTCP);
    }
    if (!socket) {
        port_->thread()->Post(this, kMsgConnectTimeout);
        return;
    }
    socket->SignalReadPacket.connect(this, &RelayEntry::OnReadPacket);
    current_connection_ = new RelayConnection(ra, socket, port_->thread());
    for (const auto& [opt, value] : port_->options())
        current_connection_->SetSocketOption(opt, value);
    if (ra->proto == PROTO_UDP) {
        current_connection_->SendAllocateRequest(this, 0);
    } else {
        socket->SignalConnect.connect(this, &RelayEntry::OnSocketConnect);
        socket->SignalClose.connect(this, &RelayEntry::OnSocketClose);
        port_->thread()->PostDelayed(kSoftConnectTimeoutMs, this, kMsgConnectTimeout);
    }
}

int RelayEntry::SendTo(const void* data, size_t size, const SocketAddress& addr) {
    if (!current_connection_)
        return -1;
    if (locked_ && addr == dest_)
        return current_connection_->Send(data, size);
    StunMessage request;
    request.SetType(STUN_SEND_REQUEST);
    request.SetTransactionID(talk_base::CreateRandomString(kStunTransactionIdLength));
    request.AddAttribute(MakeByteStringAttribute(STUN_ATTR_MAGIC_COOKIE, port_->magic_cookie()));
    request.AddAttribute(MakeByteStringAttribute(STUN_ATTR_USERNAME, port_->username_fragment()));
    request.AddAttribute(MakeAddressAttribute(STUN_ATTR_DESTINATION_ADDRESS, addr));
    if (addr.tag() != SocketAddress::kNoTag)
        request.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RELAY_TAG, addr.tag()));
    if (addr == dest_)
        request.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_OPTIONS, 1));
    request.AddAttribute(
        MakeByteStringAttribute(STUN_ATTR_DATA, std::string(static_cast<const char*>(data), size)));
    talk_base::ByteBuffer buf;
    request.Write(&buf);
    return current_connection_->Send(buf.Data(), buf.Length());
}

void RelayEntry::HandleConnectFailure(AsyncPacketSocket* socket) {
    if (socket && (!current_connection_ || socket != current_connection_->socket()))
        return;
    ++server_index_;
    port_->RenewUsername();
    Connect();
}

void RelayEntry::OnConnect(RelayConnection* connection) {
    connected_ = true;
    port_->AddExternalAddress(*connection->protocol_address());
    port_->SetReady();
}

void RelayEntry::OnMessage(talk_base::Message* msg) {
    if (msg->message_id == kMsgConnect) {
        Connect();
        return;
    }
    if (msg->message_id != kMsgConnectTimeout)
        return;
    if (current_connection_) {
        if (!connected_) {
            TLOG(LS_INFO) << "relay " << current_connection_->protocol_address()->address.ToString()
                          << " did not answer; trying the next server";
            HandleConnectFailure(current_connection_->socket());
        }
    } else {
        HandleConnectFailure(nullptr);
    }
}

void RelayEntry::OnSocketConnect(AsyncPacketSocket* socket) {
    if (current_connection_ && socket == current_connection_->socket())
        current_connection_->SendAllocateRequest(this, 0);
}

void RelayEntry::OnSocketClose(AsyncPacketSocket* socket, int) {
    HandleConnectFailure(socket);
}

void RelayEntry::OnReadPacket(AsyncPacketSocket* socket, const char* data, size_t size,
                              const SocketAddress& remote) {
    if (!current_connection_ || socket != current_connection_->socket())
        return;
    const ProtocolAddress* server = current_connection_->protocol_address();
    // Over UDP anyone can send to our socket: only the server's own packets count.
    if (server->proto == PROTO_UDP &&
        (remote.ip() != server->address.ip() || remote.port() != server->address.port()))
        return;
    const std::string& cookie = port_->magic_cookie();
    if (size >= kCookieOffset + cookie.size() &&
        std::memcmp(data + kCookieOffset, cookie.data(), cookie.size()) == 0) {
        talk_base::ByteBuffer buf(data, size);
        StunMessage msg;
        if (!msg.Read(&buf)) {
            TLOG(LS_INFO) << "relay: malformed message (" << size << " bytes) dropped";
            return;
        }
        if (current_connection_->CheckResponse(&msg))
            return;
        if (msg.type() == STUN_SEND_RESPONSE) {
            const StunUInt32Attribute* options = msg.GetUInt32(STUN_ATTR_OPTIONS);
            if (options && (options->value() & 1))
                locked_ = true;
            return;
        }
        if (msg.type() != STUN_DATA_INDICATION)
            return;
        const StunAddressAttribute* source = msg.GetAddress(STUN_ATTR_MAPPED_ADDRESS);
        const StunByteStringAttribute* payload = msg.GetByteString(STUN_ATTR_DATA);
        const StunUInt32Attribute* tag = msg.GetUInt32(STUN_ATTR_RELAY_TAG);
        if (!source || source->family() != kStunAddressFamilyIPv4 || !payload || !tag) {
            TLOG(LS_INFO) << "relay: data indication without source, data or tag dropped";
            return;
        }
        SocketAddress from(source->ip(), source->port());
        from.SetTag(tag->value());
        port_->DeliverPacket(payload->bytes().data(), payload->bytes().size(), from);
        return;
    }
    if (locked_)
        port_->DeliverPacket(data, size, dest_);
}

// --- Connection to a server ------------------------------------------------------------------------

RelayConnection::RelayConnection(const ProtocolAddress* addr, AsyncPacketSocket* socket,
                                 talk_base::Thread* thread)
    : socket_(socket), server_addr_(addr), requests_(thread) {
    requests_.SignalSendPacket.connect(this, &RelayConnection::OnSendPacket);
}

RelayConnection::~RelayConnection() = default;

int RelayConnection::Send(const void* data, size_t size) {
    return socket_->SendTo(data, size, server_addr_->address);
}

void RelayConnection::SendAllocateRequest(RelayEntry* entry, int delay) {
    requests_.SendDelayed(new AllocateRequest(entry, this), delay);
}

void RelayConnection::OnSendPacket(const void* data, size_t size, StunRequest*) {
    Send(data, size);
}

AllocateRequest::AllocateRequest(RelayEntry* entry, RelayConnection* connection)
    : entry_(entry), connection_(connection), start_time_(talk_base::Time()) {}

void AllocateRequest::Prepare(StunMessage* request) {
    request->SetType(STUN_ALLOCATE_REQUEST);
    request->AddAttribute(MakeByteStringAttribute(STUN_ATTR_MAGIC_COOKIE, entry_->port()->magic_cookie()));
    request->AddAttribute(MakeByteStringAttribute(STUN_ATTR_USERNAME, entry_->port()->username_fragment()));
    if (!entry_->port()->relay_key().empty())
        request->AddAttribute(MakeByteStringAttribute(STUN_ATTR_RELAY_KEY, entry_->port()->relay_key()));
}

int AllocateRequest::GetNextDelay() {
    const int delay = 100 * std::max(1 << count_, 2);
    count_ += 1;
    if (count_ == kAllocateSends)
        timeout_ = true;
    return delay;
}

void AllocateRequest::OnResponse(StunMessage*) {
    // The candidate is the server's own address, whatever the answer says.
    entry_->OnConnect(connection_);
    connection_->SendAllocateRequest(entry_, kKeepAliveDelay);
}

void AllocateRequest::OnErrorResponse(StunMessage*) {
    if (talk_base::TimeSince(start_time_) <= uint32_t(kRetryTimeout))
        connection_->SendAllocateRequest(entry_, kKeepAliveDelay);
}

void AllocateRequest::OnTimeout() {
    entry_->HandleConnectFailure(connection_->socket());
}

} // namespace cricket
