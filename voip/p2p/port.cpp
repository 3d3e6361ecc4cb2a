/*
 * Turns incoming packets and elapsed time into the readable and writable states of P2P paths. A
 * packet goes by source address to its connection, which has the port tell STUN from media. A
 * valid request is answered through the port and makes the connection readable; an answer to its
 * own check comes back through ConnectionRequest and makes it writable. UpdateState takes these
 * states away as time passes, so it has to be called regularly. A connection timed out in both
 * directions deletes itself from a posted message, and a port left without connections after its
 * start-up time deletes itself too.
 */
#include "voip/p2p/port.h"

#include "voip/base/helpers.h"
#include "voip/base/logging.h"
#include "voip/base/timeutils.h"

#include <algorithm>

using talk_base::SocketAddress;
using talk_base::TimeDiff;

namespace cricket {

namespace {

constexpr int kPortTimeoutMs = 30000;
constexpr uint32_t kMsgPortTimeout = 1;
// Equal to kMsgPortTimeout without a clash: that one is posted to a Port, this one to a
// Connection.
constexpr uint32_t kMsgDeleteConnection = 1;
constexpr int kConnectionReadTimeout = 30000;
constexpr int kConnectionWriteConnectTimeout = 5000;
// Counts unanswered checks; UpdateState indexes the fifth one with this value minus one, so it
// must stay above zero.
constexpr size_t kConnectionWriteConnectFailures = 5;
constexpr int kConnectionWriteTimeout = 15000;
// A connection that carries media (its last packets came at most this far apart)...
constexpr int kMediaPacketGap = 100;
constexpr int kMediaQuiet = 200;
// ...and then hears nothing, neither media nor checks, for this long, with two checks unanswered, the
// oldest sent more than kSilentCheckAge (or R) ago, is not waited on for the 5 s above: a voice stream
// that stops for half a second, while checks that a live path answers in a round trip go unanswered,
// has lost its path, and the channel goes to another at once. Jitter and loss of the kind calls live
// with leave no such hole (at 20 % loss a half second of it is 25 packets lost in a row); a path that
// only stalled is checked on and taken back once it answers.
constexpr int kMediaSilence = 500;
constexpr int kSilentCheckAge = 250;
constexpr size_t kMediaSilenceFailures = 2;
constexpr int kConnectionRequestTimeout = 5000;
constexpr int kFragmentLength = 16;

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The size test comes first because the unsigned subtraction would wrap for a string shorter than
// the suffix.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// --- Port ------------------------------------------------------------------------------------------

Port::Port(talk_base::Thread* thread, const std::string& type, talk_base::PacketSocketFactory* factory,
           talk_base::Network* network, uint32_t ip, int minPort, int maxPort)
    : thread_(thread), factory_(factory), type_(type), network_(network), ip_(ip), min_port_(minPort),
      max_port_(maxPort), username_frag_(talk_base::CreateRandomString(kFragmentLength)),
      password_(talk_base::CreateRandomString(kFragmentLength)) {}

Port::~Port() {
    // A timeout still queued would otherwise be delivered to a port that no longer exists.
    thread_->Clear(this);
    // Each connection says goodbye first, so that nothing keeps a pointer to it.
    while (!connections_.empty()) {
        Connection* conn = connections_.begin()->second;
        connections_.erase(connections_.begin());
        // The port's own slot is unhooked before the signal is raised. In a port past its timeout,
        // OnConnectionDestroyed would find the map empty and call Destroy, deleting the port a
        // second time.
        conn->SignalDestroyed.disconnect(this);
        conn->SignalDestroyed(conn);
        delete conn;
    }
}

// Fills the candidate from the port's current name, preference, generation and credentials, so
// these have to be set before an address is added. The ready signal goes out only with the final
// address, when the whole list can be read.
void Port::AddAddress(const SocketAddress& address, const std::string& protocol, bool final) {
    Candidate c;
    c.set_name(name_);
    c.set_type(type_);
    c.set_protocol(protocol);
    c.set_address(address);
    c.set_preference(preference_);
    c.set_username(username_frag_);
    c.set_password(password_);
    c.set_network_name(network_ ? network_->name() : std::string());
    c.set_generation(generation_);
    candidates_.push_back(c);
    if (final)
        SignalAddressReady(this);
}

Connection* Port::GetConnection(const SocketAddress& remote) const {
    auto it = connections_.find(remote);
    return it == connections_.end() ? nullptr : it->second;
}

void Port::AddConnection(Connection* conn) {
    connections_[conn->remote_candidate().address()] = conn;
    conn->SignalDestroyed.connect(this, &Port::OnConnectionDestroyed);
}

// Runs while the connection is still intact, since it signals before deleting itself; its remote
// address can therefore still be used as the key. If this was the last connection of a port past
// its timeout, the port is gone when this returns.
void Port::OnConnectionDestroyed(Connection* conn) {
    auto it = connections_.find(conn->remote_candidate().address());
    // The pointer is compared too, so that an entry which now holds another connection for the
    // same address stays.
    if (it != connections_.end() && it->second == conn)
        connections_.erase(it);
    if (lifetime_ == LT_POSTTIMEOUT && connections_.empty())
        Destroy();
}

// Only the first call arms the timer. The lifetime moves one way, from PRESTART to PRETIMEOUT to
// POSTTIMEOUT, so repeated calls neither restart nor prolong it.
void Port::Start() {
    if (lifetime_ != LT_PRESTART)
        return;
    lifetime_ = LT_PRETIMEOUT;
    thread_->PostDelayed(kPortTimeoutMs, this, kMsgPortTimeout);
}

// A port that still has connections at the timeout is kept; OnConnectionDestroyed then deletes it
// when the last one goes.
void Port::OnMessage(talk_base::Message*) {
    lifetime_ = LT_POSTTIMEOUT;
    if (connections_.empty())
        Destroy();
}

// Listeners are told while the port is still whole. No member may be touched after this call.
void Port::Destroy() {
    SignalDestroyed(this);
    delete this;
}

// Echoes the transaction ID and USERNAME of the request, which the sender needs to match the
// answer: its GetStunMessage drops a response whose USERNAME does not end in its own fragment.
void Port::SendBindingResponse(const StunMessage* request, const SocketAddress& addr) {
    StunMessage response;
    response.SetType(STUN_BINDING_RESPONSE);
    response.SetTransactionID(request->transaction_id());
    if (const StunByteStringAttribute* user = request->GetByteString(STUN_ATTR_USERNAME))
        response.AddAttribute(MakeByteStringAttribute(STUN_ATTR_USERNAME, user->bytes()));
    response.AddAttribute(MakeAddressAttribute(STUN_ATTR_MAPPED_ADDRESS, addr));
    talk_base::ByteBuffer buf;
    response.Write(&buf);
    SendTo(buf.Data(), buf.Length(), addr, false);
    // From an address without a connection the request is still answered, but there is no state to
    // change.
    if (Connection* conn = GetConnection(addr))
        conn->ReceivedPing();
}

void Port::SendBindingErrorResponse(const StunMessage* request, const SocketAddress& addr, int code,
                                    const std::string& reason) {
    // Without a USERNAME no error is sent, as the peer's GetStunMessage would drop such a reply
    // anyway.
    const StunByteStringAttribute* user = request->GetByteString(STUN_ATTR_USERNAME);
    if (!user)
        return;
    StunMessage response;
    response.SetType(STUN_BINDING_ERROR_RESPONSE);
    response.SetTransactionID(request->transaction_id());
    response.AddAttribute(MakeByteStringAttribute(STUN_ATTR_USERNAME, user->bytes()));
    response.AddAttribute(MakeErrorCodeAttribute(code, reason));
    talk_base::ByteBuffer buf;
    response.Write(&buf);
    SendTo(buf.Data(), buf.Length(), addr, false);
}

// Has three outcomes: false for a packet that did not parse as STUN, true with an empty message
// for STUN that needs no more work, and true with a message for the caller to handle. Callers must
// therefore test both the result and the pointer.
bool Port::GetStunMessage(const char* data, size_t size, const SocketAddress& addr,
                          std::unique_ptr<StunMessage>* out, std::string* remoteUsername) {
    out->reset();
    remoteUsername->clear();
    auto msg = std::make_unique<StunMessage>();
    talk_base::ByteBuffer buf(data, size);
    // Bytes left over after parsing also count as not STUN, so the message must fill the packet
    // exactly.
    if (!msg->Read(&buf) || buf.Length() != 0) {
        // Media start with the top bit set; anything else that does not parse is broken STUN.
        if (size > 0 && !(uint8_t(data[0]) & 0x80))
            TLOG(LS_INFO) << "port " << name_ << ": malformed STUN from " << addr.ToString() << " (" << size
                          << " bytes) dropped";
        return false;
    }
    const StunByteStringAttribute* user = msg->GetByteString(STUN_ATTR_USERNAME);
    const std::string u = user ? user->bytes() : std::string();
    const std::string& local = username_frag_;
    if (msg->type() == STUN_BINDING_REQUEST) {
        // A name too short to hold the local fragment is dropped silently; one that is long enough
        // but starts differently gets an error reply.
        if (u.size() < local.size())
            return true;
        if (!startsWith(u, local)) {
            SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_BAD_REQUEST, STUN_ERROR_REASON_BAD_REQUEST);
            return true;
        }
        *remoteUsername = u.substr(local.size());
    } else if (msg->type() == STUN_BINDING_RESPONSE || msg->type() == STUN_BINDING_ERROR_RESPONSE) {
        // A USERNAME starts with the fragment of the side that was asked. If ours is "abcd" and
        // the peer's "wxyz", the peer's request carries "abcdwxyz", so ours leads; our own request
        // carries "wxyzabcd" and is echoed like that, so in a response ours comes last. In both
        // cases "wxyz" is left as the remote name.
        if (u.size() < local.size() || !endsWith(u, local))
            return true;
        *remoteUsername = u.substr(0, u.size() - local.size());
        if (msg->type() == STUN_BINDING_ERROR_RESPONSE && !msg->GetErrorCode())
            return true;
    } else {
        // Other STUN types are consumed here so that they are not taken for media.
        return true;
    }
    *out = std::move(msg);
    return true;
}

// From an unknown source only a binding request goes further, since it can introduce a new remote
// candidate; media and responses are dropped.
void Port::OnReadPacket(const char* data, size_t size, const SocketAddress& addr) {
    std::unique_ptr<StunMessage> msg;
    std::string remoteUsername;
    if (!GetStunMessage(data, size, addr, &msg, &remoteUsername) || !msg)
        return;
    if (msg->type() == STUN_BINDING_REQUEST)
        SignalUnknownAddress(this, addr, msg.get(), remoteUsername);
}

void Port::DeliverPacket(const char* data, size_t size, const SocketAddress& addr) {
    if (Connection* conn = GetConnection(addr)) {
        conn->OnReadPacket(data, size);
    } else {
        OnReadPacket(data, size, addr);
    }
}

// --- Connection ------------------------------------------------------------------------------------

Connection::Connection(Port* port, size_t localIndex, const Candidate& remote)
    : port_(port), local_candidate_index_(localIndex), remote_candidate_(remote), thread_(port->thread()),
      requests_(port->thread()) {
    requests_.SignalSendPacket.connect(this, &Connection::OnSendStunPacket);
}

Connection::~Connection() {
    // Removes a queued delete message, which matters when the port deletes the connection before
    // that message runs.
    thread_->Clear(this);
}

const Candidate& Connection::local_candidate() const {
    static const Candidate empty;
    if (local_candidate_index_ < port_->candidates().size())
        return port_->candidates()[local_candidate_index_];
    return empty;
}

// Signals real changes only. Whichever of the two setters completes the pair of timeouts posts the
// deletion; it is posted, not done here, because callers up the stack are still using the object.
void Connection::set_read_state(ReadState state) {
    if (state == read_state_)
        return;
    read_state_ = state;
    SignalStateChange(this);
    if (read_state_ == STATE_READ_TIMEOUT && write_state_ == STATE_WRITE_TIMEOUT)
        thread_->Post(this, kMsgDeleteConnection);
}

void Connection::set_write_state(WriteState state) {
    if (state == write_state_)
        return;
    write_state_ = state;
    SignalStateChange(this);
    if (read_state_ == STATE_READ_TIMEOUT && write_state_ == STATE_WRITE_TIMEOUT)
        thread_->Post(this, kMsgDeleteConnection);
}

void Connection::OnSendStunPacket(const void* data, size_t size, StunRequest*) {
    port_->SendTo(data, size, remote_candidate_.address(), false);
}

void Connection::OnReadPacket(const char* data, size_t size) {
    std::unique_ptr<StunMessage> msg;
    std::string remoteUsername;
    const SocketAddress& addr = remote_candidate_.address();
    if (!port_->GetStunMessage(data, size, addr, &msg, &remoteUsername)) {
        // Media is refused until a check from the peer has made the connection readable.
        if (!readable())
            return;
        const uint32_t now = talk_base::Time();
        // Zero stands for no media yet. The first packet thus leaves the gap at its huge starting
        // value, and it takes a second one before the connection can count as carrying media.
        if (last_data_received_ != 0)
            last_data_gap_ = uint32_t(TimeDiff(now, last_data_received_));
        last_data_received_ = now;
        recv_total_bytes_ += size;
        SignalReadPacket(this, data, size);
        // SignalReadPacket may not delete us; the channel only reads.
        if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT)
            set_write_state(STATE_WRITE_CONNECT);
        return;
    }
    if (!msg)
        return;
    // The port has checked our half of the USERNAME; the other half must name the very candidate
    // this connection was made for. A wrong request is told so, a wrong response is ignored.
    if (remoteUsername != remote_candidate_.username()) {
        if (msg->type() == STUN_BINDING_REQUEST)
            port_->SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_BAD_REQUEST,
                                            STUN_ERROR_REASON_BAD_REQUEST);
        return;
    }
    if (msg->type() == STUN_BINDING_REQUEST) {
        // The port finds this connection again by its address and calls ReceivedPing on it, which
        // is what makes it readable.
        port_->SendBindingResponse(msg.get(), addr);
        // A peer that still sends checks shows signs of life, so a timed-out write side gets
        // another try. A pruned connection stays out of use.
        if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT)
            set_write_state(STATE_WRITE_CONNECT);
        return;
    }
    requests_.CheckResponse(msg.get());
}

// The send time joins the list of unanswered checks, whose front is the oldest one. UpdateState
// measures from that front, and a successful answer empties the list.
void Connection::Ping(uint32_t now) {
    last_ping_sent_ = now;
    pings_since_last_response_.push_back(now);
    requests_.Send(new ConnectionRequest(this));
}

// With media at 1000 and 1020 ms the gap is 20, so this turns true at 1220. A check received at
// 1100 counts as hearing something too and moves that to 1300.
bool Connection::MediaQuiet(uint32_t now) const {
    const bool carriedMedia = last_data_received_ != 0 && last_data_gap_ <= uint32_t(kMediaPacketGap);
    const uint32_t lastHeard =
        TimeDiff(last_ping_received_, last_data_received_) > 0 ? last_ping_received_ : last_data_received_;
    return carriedMedia && TimeDiff(now, lastHeard) >= kMediaQuiet;
}

// Applies the timeouts; apart from Prune, Destroy and error replies, nothing else here lowers a
// state. The tests run in order, so one late call can take a connection from writable through
// connecting to timed out.
void Connection::UpdateState(uint32_t now) {
    // Twice the round-trip time, held between 100 and 3000 ms: an rtt of 200 gives 400, while the
    // starting rtt of 3000 gives 6000, cut to 3000.
    const uint32_t r = std::max<uint32_t>(100, std::min<uint32_t>(3000, 2 * rtt_));
    if (read_state_ == STATE_READABLE && TimeDiff(now, last_ping_received_) >= kConnectionReadTimeout)
        set_read_state(STATE_READ_TIMEOUT);
    const auto& pings = pings_since_last_response_;
    // All three conditions must hold. With r at 400 and checks sent at 0, 1000, 2000, 3000 and
    // 4000 ms, the fifth is old enough after 4400, but the state changes only after 5000, when the
    // first is old enough as well.
    if (write_state_ == STATE_WRITABLE && pings.size() >= kConnectionWriteConnectFailures &&
        TimeDiff(now, pings[kConnectionWriteConnectFailures - 1]) > int32_t(r) &&
        TimeDiff(now, pings.front()) > kConnectionWriteConnectTimeout)
        set_write_state(STATE_WRITE_CONNECT);
    const bool carriedMedia = last_data_received_ != 0 && last_data_gap_ <= uint32_t(kMediaPacketGap);
    const uint32_t lastHeard =
        TimeDiff(last_ping_received_, last_data_received_) > 0 ? last_ping_received_ : last_data_received_;
    // Say r is 100, the last media came at 1000 ms and checks went out at 1210 and 1300. At 1500
    // the older check is 290 ms old, over the limit of 250, and the silence has reached 500, so
    // the connection stops being writable.
    if (write_state_ == STATE_WRITABLE && carriedMedia && pings.size() >= kMediaSilenceFailures &&
        TimeDiff(now, pings.front()) > std::max<int32_t>(kSilentCheckAge, int32_t(r)) &&
        TimeDiff(now, lastHeard) >= kMediaSilence)
        set_write_state(STATE_WRITE_CONNECT);
    // Without an unanswered check there is nothing to measure from, so a connection that is not
    // pinged does not time out here.
    if (write_state_ == STATE_WRITE_CONNECT && !pings.empty() &&
        TimeDiff(now, pings.front()) > kConnectionWriteTimeout)
        set_write_state(STATE_WRITE_TIMEOUT);
}

void Connection::ReceivedPing() {
    last_ping_received_ = talk_base::Time();
    set_read_state(STATE_READABLE);
}

// Gives up sending only. Outstanding checks are cleared so that a late answer cannot make the
// connection writable again, while the read side runs on; deletion follows once that has timed out
// as well.
void Connection::Prune() {
    if (pruned_)
        return;
    pruned_ = true;
    requests_.Clear();
    set_write_state(STATE_WRITE_TIMEOUT);
}

// The setter that completes the pair posts the deletion. If both states had already timed out,
// nothing more is posted.
void Connection::Destroy() {
    set_read_state(STATE_READ_TIMEOUT);
    set_write_state(STATE_WRITE_TIMEOUT);
}

void Connection::OnMessage(talk_base::Message* msg) {
    if (msg->message_id != kMsgDeleteConnection)
        return;
    // The port may delete itself during this signal if this was its last connection, so port_ must
    // not be used from here on.
    SignalDestroyed(this);
    delete this;
}

// One success clears the whole list of unanswered checks, including those sent after the one
// answered. State listeners run before the list and the rtt are updated and still see the old
// values.
void Connection::OnConnectionRequestResponse(StunRequest* req, StunMessage*) {
    const uint32_t sample = req->Elapsed();
    last_ping_answered_ = talk_base::Time();
    set_write_state(STATE_WRITABLE);
    pings_since_last_response_.clear();
    // The old value weighs three quarters: from 3000, a sample of 100 gives 9100 / 4 = 2275, and
    // another gives 6925 / 4 = 1731. The first estimates thus stay high for several answers.
    rtt_ = (3 * rtt_ + sample) / 4;
}

// The four listed codes leave the state alone, so later checks can still succeed. Any other code,
// such as the bad-request reply sent for a wrong USERNAME, ends the write side at once.
void Connection::OnConnectionRequestErrorResponse(StunMessage* response) {
    const StunErrorCodeAttribute* error = response->GetErrorCode();
    const int code = error ? error->code() : 0;
    if (code == STUN_ERROR_UNAUTHORIZED || code == STUN_ERROR_UNKNOWN_ATTRIBUTE ||
        code == STUN_ERROR_STALE_CREDENTIALS || code == STUN_ERROR_SERVER_ERROR)
        return;
    set_write_state(STATE_WRITE_TIMEOUT);
}

// Returns -1 with a would-block error until a check has been answered. A result of zero or less
// from the port counts as failure, and only bytes it reports as sent enter the total.
int ProxyConnection::Send(const void* data, size_t size) {
    if (!writable()) {
        error_ = talk_base::kErrorWouldBlock;
        return -1;
    }
    const int sent = port_->SendTo(data, size, remote_candidate_.address(), true);
    if (sent <= 0) {
        error_ = port_->GetError();
    } else {
        CountSent(size_t(sent));
    }
    return sent;
}

// --- ConnectionRequest -----------------------------------------------------------------------------

void ConnectionRequest::Prepare(StunMessage* request) {
    request->SetType(STUN_BINDING_REQUEST);
    // The peer's fragment goes first because the peer requires its own at the start and takes the
    // rest as our name.
    request->AddAttribute(MakeByteStringAttribute(
        STUN_ATTR_USERNAME, conn_->remote_candidate().username() + conn_->port()->username_fragment()));
}

void ConnectionRequest::OnResponse(StunMessage* response) {
    conn_->OnConnectionRequestResponse(this, response);
}

void ConnectionRequest::OnErrorResponse(StunMessage* response) {
    conn_->OnConnectionRequestErrorResponse(response);
}

// As timeout_ is set with the first delay, a check is not repeated; Ping makes a new request each
// time, so the elapsed time of an answer belongs to a single send.
int ConnectionRequest::GetNextDelay() {
    timeout_ = true;
    return kConnectionRequestTimeout;
}

} // namespace cricket
