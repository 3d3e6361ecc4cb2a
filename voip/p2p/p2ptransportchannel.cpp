#include "voip/p2p/p2ptransportchannel.h"

#include "voip/base/logging.h"
#include "voip/base/timeutils.h"
#include "voip/p2p/transport.h"

#include <algorithm>
#include <set>

namespace cricket {

namespace {

enum : uint32_t { MSG_SORT = 1, MSG_PING = 2, MSG_ALLOCATE = 3, MSG_RETRY_UDP = 4 };

constexpr int kAllocatePeriod = 20000;
constexpr int kWritablePingDelay = 480;
constexpr int kUnwritablePingDelay = 48;
constexpr uint32_t kMaxBestPingInterval = 900;
constexpr uint32_t kRttSwitchMargin = 10;
// While the call goes over a relay's TCP side because its UDP side failed, the UDP side is tried again
// this often, at first (a burst of loss is over in seconds), and then this often.
constexpr int kRetryUdpDelay = 4000;
constexpr int kRetryUdpSlowDelay = 30000;
constexpr int kRetryUdpFastTries = 15;

float combinedPreference(const Connection* c) {
    return c->local_candidate().preference() * c->remote_candidate().preference();
}

uint32_t generationSum(const Connection* c) {
    return c->remote_candidate().generation() + c->port()->generation();
}

// Positive when a's candidates rank above b's (preference, then generation).
int compareCandidates(const Connection* a, const Connection* b) {
    const float pa = combinedPreference(a), pb = combinedPreference(b);
    if (pa > pb)
        return 1;
    if (pa < pb)
        return -1;
    const uint32_t ga = generationSum(a), gb = generationSum(b);
    if (ga > gb)
        return 1;
    if (ga < gb)
        return -1;
    return 0;
}

// Positive when a ranks above b: write state first, then candidates, then round-trip time.
int compareConnections(const Connection* a, const Connection* b) {
    if (a->write_state() < b->write_state())
        return 1;
    if (a->write_state() > b->write_state())
        return -1;
    if (int cmp = compareCandidates(a, b))
        return cmp;
    if (a->rtt() < b->rtt())
        return 1;
    if (a->rtt() > b->rtt())
        return -1;
    return 0;
}

// The protocol a connection's packets take on the wire: its relay server's where it is relayed, its
// local candidate's otherwise.
std::string wireProtocol(const Connection* c) {
    if (const ProtocolAddress* server = c->port()->ServerOf(c))
        return ProtoToString(server->proto);
    return c->local_candidate().protocol();
}

bool shouldSwitch(const Connection* best, const Connection* top) {
    if (top->write_state() < best->write_state())
        return true;
    if (top->write_state() > best->write_state())
        return false;
    if (int cmp = compareCandidates(top, best))
        return cmp > 0;
    return top->rtt() <= best->rtt() + kRttSwitchMargin;
}

} // namespace

P2PTransportChannel::P2PTransportChannel(const std::string& name, const std::string& sessionType,
                                         Transport* transport, PortAllocator* allocator)
    : TransportChannelImpl(name, sessionType), transport_(transport), allocator_(allocator),
      worker_thread_(talk_base::Thread::Current()) {}

P2PTransportChannel::~P2PTransportChannel() {
    disconnect_all();
    worker_thread_->Clear(this);
    for (PortAllocatorSession* s : allocator_sessions_)
        delete s;
}

int P2PTransportChannel::SendPacket(const char* data, size_t len) {
    if (!best_connection_) {
        error_ = talk_base::kErrorWouldBlock;
        return -1;
    }
    const int sent = best_connection_->Send(data, len);
    if (sent <= 0)
        error_ = best_connection_->GetError();
    return sent;
}

int P2PTransportChannel::SetOption(talk_base::Socket::Option opt, int value) {
    auto it = options_.find(opt);
    if (it != options_.end() && it->second == value)
        return 0;
    options_[opt] = value;
    for (Port* port : ports_)
        port->SetOption(opt, value);
    return 0;
}

void P2PTransportChannel::Connect() {
    Allocate();
    worker_thread_->Post(this, MSG_PING);
    worker_thread_->PostDelayed(kRetryUdpDelay, this, MSG_RETRY_UDP);
}

void P2PTransportChannel::RetryUdpRelay() {
    worker_thread_->PostDelayed(udp_retries_ < kRetryUdpFastTries ? kRetryUdpDelay : kRetryUdpSlowDelay, this,
                                MSG_RETRY_UDP);
    if (!best_connection_ || !best_connection_->writable() || !allocator_->HasFailedUdpServer())
        return;
    const ProtocolAddress* server = best_connection_->port()->ServerOf(best_connection_);
    if (!server || server->proto == PROTO_UDP)
        return;
    ++udp_retries_;
    // Only the UDP sides, beside what the call has: if one answers, its new connections rank above the
    // TCP side's (a later generation of the same kind of candidate) and the call moves to it.
    PortAllocatorSession* session = allocator_->CreateSession(name(), session_type());
    session->set_udp_relays_only(true);
    AddAllocatorSession(session, true);
}

void P2PTransportChannel::Allocate() {
    worker_thread_->Clear(this, MSG_ALLOCATE);
    waiting_for_signaling_ = true;
    SignalRequestSignaling(this);
}

void P2PTransportChannel::OnSignalingReady() {
    if (!waiting_for_signaling_)
        return;
    waiting_for_signaling_ = false;
    AddAllocatorSession(allocator_->CreateSession(name(), session_type()));
    worker_thread_->PostDelayed(kAllocatePeriod, this, MSG_ALLOCATE);
}

void P2PTransportChannel::AddAllocatorSession(PortAllocatorSession* session, bool keepPorts) {
    session->set_generation(next_generation_++);
    allocator_sessions_.push_back(session);
    // New remote candidates go to the new session's ports only (a trial beside them: to both).
    if (!keepPorts)
        ports_.clear();
    session->SignalPortReady.connect(this, &P2PTransportChannel::OnPortReady);
    session->SignalCandidatesReady.connect(this, &P2PTransportChannel::OnCandidatesReady);
    session->GetInitialPorts();
    if (pinging_started_)
        session->StartGetAllPorts();
}

void P2PTransportChannel::Reset() {
    disconnect_all();
    for (PortAllocatorSession* s : allocator_sessions_)
        delete s;
    allocator_sessions_.clear();
    next_generation_ = 0;
    udp_retries_ = 0;
    ports_.clear();
    connections_.clear();
    best_connection_ = nullptr;
    best_was_writable_ = false;
    dead_protocol_.clear();
    remote_candidates_.clear();
    set_readable(false);
    set_writable(false);
    waiting_for_signaling_ = false;
    pinging_started_ = false;
    sort_dirty_ = false;
    was_writable_ = false;
    was_timed_out_ = true;
    if (transport_->connect_requested())
        Allocate();
    worker_thread_->Clear(this);
    worker_thread_->Post(this, MSG_PING);
    worker_thread_->PostDelayed(kRetryUdpDelay, this, MSG_RETRY_UDP);
}

void P2PTransportChannel::OnCandidatesReady(PortAllocatorSession*, const std::vector<Candidate>& candidates) {
    for (const Candidate& c : candidates)
        SignalCandidateReady(this, c);
}

void P2PTransportChannel::OnPortReady(PortAllocatorSession*, Port* port) {
    for (const auto& [opt, value] : options_)
        port->SetOption(opt, value);
    ports_.push_back(port);
    port->SignalUnknownAddress.connect(this, &P2PTransportChannel::OnUnknownAddress);
    port->SignalDestroyed.connect(this, &P2PTransportChannel::OnPortDestroyed);
    const std::vector<RemoteCandidate> remotes = remote_candidates_;
    for (const RemoteCandidate& rc : remotes)
        CreateConnection(port, rc, rc.origin_port(), false);
    SortConnections();
}

void P2PTransportChannel::OnPortDestroyed(Port* port) {
    ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
    for (RemoteCandidate& rc : remote_candidates_) {
        if (rc.origin_port() == port)
            rc = RemoteCandidate(rc, nullptr);
    }
}

void P2PTransportChannel::OnUnknownAddress(Port* port, const talk_base::SocketAddress& addr, StunMessage* msg,
                                           const std::string& remoteUsername) {
    const RemoteCandidate* known = nullptr;
    for (const RemoteCandidate& rc : remote_candidates_) {
        if (rc.username() == remoteUsername) {
            known = &rc;
            break;
        }
    }
    if (!known) {
        port->SendBindingErrorResponse(msg, addr, STUN_ERROR_STALE_CREDENTIALS,
                                       STUN_ERROR_REASON_STALE_CREDENTIALS);
        return;
    }
    Candidate learned = *known;
    learned.set_address(addr);
    if (CreateConnections(learned, port, true)) {
        port->SendBindingResponse(msg, addr);
        // A channel without a writable path checks the path the peer's check just came by at once,
        // rather than at its turn: after a path died mid-call, that check is what ends the silence.
        if (!writable()) {
            Connection* conn = port->GetConnection(addr);
            if (conn && conn->connected() && !conn->writable() && conn->pending_pings() == 0)
                conn->Ping(talk_base::Time());
        }
        SortConnections();
    } else {
        port->SendBindingErrorResponse(msg, addr, STUN_ERROR_SERVER_ERROR, STUN_ERROR_REASON_SERVER_ERROR);
    }
}

void P2PTransportChannel::OnCandidate(const Candidate& candidate) {
    CreateConnections(candidate, nullptr, false);
    SortConnections();
}

bool P2PTransportChannel::CreateConnections(const Candidate& remote, Port* originPort, bool readable) {
    bool created = false;
    const std::vector<Port*> ports = ports_;
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
        if (CreateConnection(*it, remote, originPort, readable) && *it == originPort)
            created = true;
    }
    if (originPort && std::find(ports.begin(), ports.end(), originPort) == ports.end()) {
        if (CreateConnection(originPort, remote, originPort, readable))
            created = true;
    }
    RememberRemoteCandidate(remote, originPort);
    return created;
}

bool P2PTransportChannel::CreateConnection(Port* port, const Candidate& remote, Port* originPort,
                                           bool readable) {
    if (Connection* existing = port->GetConnection(remote.address())) {
        // Some peers claim an address already in use with other credentials; that gets no connection.
        if (!remote.IsEquivalent(existing->remote_candidate()))
            return false;
        if (readable)
            existing->ReceivedPing();
        return true;
    }
    const Port::CandidateOrigin origin = originPort == port ? Port::ORIGIN_THIS_PORT
                                         : originPort       ? Port::ORIGIN_OTHER_PORT
                                                            : Port::ORIGIN_MESSAGE;
    Connection* conn = port->CreateConnection(remote, origin);
    if (!conn)
        return false;
    connections_.push_back(conn);
    conn->SignalReadPacket.connect(this, &P2PTransportChannel::OnReadPacket);
    conn->SignalStateChange.connect(this, &P2PTransportChannel::OnConnectionStateChange);
    conn->SignalDestroyed.connect(this, &P2PTransportChannel::OnConnectionDestroyed);
    if (readable)
        conn->ReceivedPing();
    return true;
}

void P2PTransportChannel::RememberRemoteCandidate(const Candidate& remote, Port* originPort) {
    remote_candidates_.erase(
        std::remove_if(remote_candidates_.begin(), remote_candidates_.end(),
                       [&](const RemoteCandidate& rc) { return rc.generation() < remote.generation(); }),
        remote_candidates_.end());
    for (const RemoteCandidate& rc : remote_candidates_) {
        if (rc.IsEquivalent(remote))
            return;
    }
    remote_candidates_.emplace_back(remote, originPort);
    if (!pinging_started_) {
        pinging_started_ = true;
        for (PortAllocatorSession* s : allocator_sessions_) {
            if (!s->IsGettingAllPorts())
                s->StartGetAllPorts();
        }
    }
}

void P2PTransportChannel::RequestSort() {
    if (sort_dirty_)
        return;
    worker_thread_->Post(this, MSG_SORT);
    sort_dirty_ = true;
}

void P2PTransportChannel::UpdateConnectionStates() {
    const uint32_t now = talk_base::Time();
    const std::vector<Connection*> conns = connections_;
    for (Connection* c : conns)
        c->UpdateState(now);
}

void P2PTransportChannel::SortConnections() {
    UpdateConnectionStates();
    sort_dirty_ = false;
    // The best path died: the relay server it passed is tried last when the channel allocates anew.
    if (best_was_writable_ && best_connection_ && !best_connection_->writable()) {
        if (const ProtocolAddress* server = best_connection_->port()->ServerOf(best_connection_))
            allocator_->OnServerFailed(*server);
        dead_protocol_ = wireProtocol(best_connection_);
        died_at_ = talk_base::Time();
    }
    std::stable_sort(connections_.begin(), connections_.end(),
                     [](const Connection* a, const Connection* b) { return compareConnections(a, b) > 0; });
    // A path over the protocol that just died shares its fate, however writable it still looks (its
    // checks take seconds to fail): until one of them is answered after the death, a writable connection
    // over another protocol goes first.
    auto suspect = [&](const Connection* c) {
        return !dead_protocol_.empty() && wireProtocol(c) == dead_protocol_ &&
               talk_base::TimeDiff(c->last_ping_answered(), died_at_) <= 0;
    };
    if (!dead_protocol_.empty()) {
        bool proven = false;
        for (const Connection* c : connections_)
            proven = proven || (wireProtocol(c) == dead_protocol_ && c->writable() && !suspect(c));
        if (proven) {
            dead_protocol_.clear();
        } else {
            std::stable_partition(connections_.begin(), connections_.end(),
                                  [&](const Connection* c) { return c->writable() && !suspect(c); });
        }
    }
    Connection* top = connections_.empty() ? nullptr : connections_.front();
    if (top != best_connection_ && (!top || !best_connection_ || shouldSwitch(best_connection_, top) ||
                                    (suspect(best_connection_) && !suspect(top) && top->writable())))
        SwitchBestConnectionTo(top);

    std::set<talk_base::Network*> networks;
    for (Connection* c : connections_)
        networks.insert(c->port()->network());
    for (talk_base::Network* network : networks) {
        Connection* premier = nullptr;
        if (best_connection_ && best_connection_->port()->network() == network) {
            premier = best_connection_;
        } else {
            for (Connection* c : connections_) {
                if (c->port()->network() == network) {
                    premier = c;
                    break;
                }
            }
        }
        if (!premier || !premier->writable())
            continue;
        // What ranks below the premier on the same network is pruned, but for one connection over each
        // other protocol (TCP where the premier goes over UDP): it stays checked, so that when the
        // premier's protocol dies mid-call the channel has a writable connection to switch to at once,
        // instead of gathering and checking anew. A standby over the premier's own protocol would die
        // with it, and would only be waited on.
        std::set<std::string> standbys;
        const std::vector<Connection*> conns = connections_;
        for (Connection* c : conns) {
            if (c == premier || c->port()->network() != network || compareCandidates(premier, c) < 0)
                continue;
            const std::string protocol = wireProtocol(c);
            if (protocol != wireProtocol(premier) && c->write_state() != Connection::STATE_WRITE_TIMEOUT &&
                standbys.insert(protocol).second)
                continue;
            c->Prune();
        }
    }

    bool anyWritable = false, anyConnecting = false, anyReadable = false;
    for (Connection* c : connections_) {
        anyWritable = anyWritable || c->writable();
        anyConnecting = anyConnecting || c->write_state() == Connection::STATE_WRITE_CONNECT;
        anyReadable = anyReadable || c->readable();
    }
    if (anyWritable) {
        HandleWritable();
    } else if (anyConnecting) {
        HandleNotWritable();
    } else {
        HandleAllTimedOut();
    }
    set_readable(anyReadable);
    best_was_writable_ = best_connection_ && best_connection_->writable();
    // A relay side that carries the call is no longer one to try last.
    if (best_was_writable_) {
        if (const ProtocolAddress* server = best_connection_->port()->ServerOf(best_connection_)) {
            allocator_->OnServerWorked(*server);
            if (server->proto == PROTO_UDP)
                udp_retries_ = 0;
        }
    }
    SignalConnectionMonitor(this);
}

void P2PTransportChannel::SwitchBestConnectionTo(Connection* conn) {
    best_connection_ = conn;
    if (conn) {
        TLOG(LS_INFO) << name() << ": route " << conn->local_candidate().ToString() << " -> "
                      << conn->remote_candidate().ToString();
        SignalRouteChange(this, conn->local_candidate(), conn->remote_candidate());
    }
}

void P2PTransportChannel::HandleWritable() {
    // The sessions run their later phases all the same: the TCP ports they make a second on are the
    // standby that a call whose UDP dies switches to.
    if (!writable())
        worker_thread_->Clear(this, MSG_ALLOCATE);
    was_writable_ = true;
    was_timed_out_ = false;
    set_writable(true);
}

void P2PTransportChannel::HandleNotWritable() {
    if (was_writable_) {
        was_writable_ = false;
        Allocate();
    }
    was_timed_out_ = false;
    set_writable(false);
}

void P2PTransportChannel::HandleAllTimedOut() {
    if (!was_timed_out_)
        Allocate();
    was_timed_out_ = true;
    was_writable_ = false;
    set_writable(false);
}

bool P2PTransportChannel::IsPingable(Connection* conn) const {
    if (!conn->connected())
        return false;
    if (writable())
        return conn->write_state() != Connection::STATE_WRITE_TIMEOUT;
    return conn->write_state() != Connection::STATE_WRITE_TIMEOUT ||
           conn->read_state() != Connection::STATE_READ_TIMEOUT;
}

Connection* P2PTransportChannel::FindNextPingableConnection() {
    const uint32_t now = talk_base::Time();
    // The best connection is checked at least every 900 ms, at once when its media has gone quiet, and on
    // every round while a check of it is unanswered, so that a path that has died is noticed in two rounds.
    if (best_connection_ && best_connection_->writable() &&
        (talk_base::TimeDiff(now, best_connection_->last_ping_sent()) >= int32_t(kMaxBestPingInterval) ||
         best_connection_->pending_pings() > 0 || best_connection_->MediaQuiet(now)))
        return best_connection_;
    Connection* oldest = nullptr;
    for (Connection* c : connections_) {
        if (!IsPingable(c))
            continue;
        if (!oldest || talk_base::TimeDiff(c->last_ping_sent(), oldest->last_ping_sent()) < 0)
            oldest = c;
    }
    return oldest;
}

void P2PTransportChannel::OnPing() {
    UpdateConnectionStates();
    if (Connection* conn = FindNextPingableConnection())
        conn->Ping(talk_base::Time());
    // Rounds come fast while the channel is not writable or its best path has gone quiet.
    const bool quiet = best_connection_ && best_connection_->MediaQuiet(talk_base::Time());
    worker_thread_->PostDelayed(writable() && !quiet ? kWritablePingDelay : kUnwritablePingDelay, this,
                                MSG_PING);
}

void P2PTransportChannel::OnMessage(talk_base::Message* msg) {
    switch (msg->message_id) {
    case MSG_SORT:
        SortConnections();
        break;
    case MSG_PING:
        OnPing();
        break;
    case MSG_ALLOCATE:
        Allocate();
        break;
    case MSG_RETRY_UDP:
        RetryUdpRelay();
        break;
    default:
        break;
    }
}

void P2PTransportChannel::OnConnectionStateChange(Connection*) {
    RequestSort();
}

void P2PTransportChannel::OnConnectionDestroyed(Connection* conn) {
    connections_.erase(std::remove(connections_.begin(), connections_.end(), conn), connections_.end());
    if (best_connection_ == conn)
        best_connection_ = nullptr;
    RequestSort();
}

void P2PTransportChannel::OnReadPacket(Connection*, const char* data, size_t len) {
    SignalReadPacket(this, data, len);
}

} // namespace cricket
