// Ports and connections of the P2P layer. A port is one local way of sending on one network (a UDP
// socket, a STUN-discovered address, a TCP listener, a relay allocation or a relay-peer path): it
// gathers local candidates, makes connections to remote candidates, answers STUN connectivity checks
// and routes each incoming packet to the connection of its source, or up to the channel as an unknown
// address. A connection pairs one local and one remote candidate, pings with STUN binding requests,
// tracks whether it is readable and writable, estimates the round-trip time and carries media once
// writable. Ports and connections live on their network thread (the transport's worker thread).
#pragma once

#include "voip/base/asyncpacketsocket.h"
#include "voip/base/network.h"
#include "voip/base/proxyinfo.h"
#include "voip/base/sigslot.h"
#include "voip/base/thread.h"
#include "voip/p2p/candidate.h"
#include "voip/p2p/stunrequest.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cricket {

class Connection;

class Port : public talk_base::MessageHandler, public sigslot::has_slots {
public:
    enum CandidateOrigin { ORIGIN_THIS_PORT, ORIGIN_OTHER_PORT, ORIGIN_MESSAGE };
    enum Lifetime { LT_PRESTART, LT_PRETIMEOUT, LT_POSTTIMEOUT };
    using AddressMap = std::map<talk_base::SocketAddress, Connection*>;

    Port(talk_base::Thread* thread, const std::string& type, talk_base::PacketSocketFactory* factory,
         talk_base::Network* network, uint32_t ip, int minPort, int maxPort);
    // Deletes the port's connections (each raises its destroyed signal first).
    ~Port() override;

    const std::string& type() const { return type_; }
    talk_base::Network* network() const { return network_; }
    talk_base::Thread* thread() const { return thread_; }
    talk_base::PacketSocketFactory* socket_factory() const { return factory_; }
    uint32_t ip() const { return ip_; }
    int min_port() const { return min_port_; }
    int max_port() const { return max_port_; }
    uint32_t generation() const { return generation_; }
    void set_generation(uint32_t g) { generation_ = g; }
    const std::string& name() const { return name_; }
    void set_name(const std::string& name) { name_ = name; }
    const std::string& username_fragment() const { return username_frag_; }
    void set_username_fragment(const std::string& u) { username_frag_ = u; }
    const std::string& password() const { return password_; }
    void set_password(const std::string& p) { password_ = p; }
    float preference() const { return preference_; }
    void set_preference(float p) { preference_ = p; }
    const std::vector<Candidate>& candidates() const { return candidates_; }
    const AddressMap& connections() const { return connections_; }
    Lifetime lifetime() const { return lifetime_; }

    void set_proxy(const std::string& userAgent, const talk_base::ProxyInfo& proxy) {
        user_agent_ = userAgent;
        proxy_ = proxy;
    }
    const std::string& user_agent() const { return user_agent_; }
    const talk_base::ProxyInfo& proxy() const { return proxy_; }

    // Gathers the port's local address(es); SignalAddressReady follows.
    virtual void PrepareAddress() = 0;
    // A connection to `remote`, or none when this port does not connect to that kind of candidate.
    virtual Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) = 0;
    // `payload` is true for media, false for STUN of the port's own.
    virtual int SendTo(const void* data, size_t size, const talk_base::SocketAddress& addr, bool payload) = 0;
    virtual int SetOption(talk_base::Socket::Option opt, int value) = 0;
    virtual int GetError() = 0;
    // The relay server that the connection's packets pass, or none.
    virtual const ProtocolAddress* ServerOf(const Connection*) const { return nullptr; }

    Connection* GetConnection(const talk_base::SocketAddress& remote) const;
    void AddConnection(Connection* conn);

    // Starts the lifetime: 30 s later, a port without connections goes away.
    void Start();

    // Answers a binding request from `addr` (and makes the connection of that address readable).
    void SendBindingResponse(const StunMessage* request, const talk_base::SocketAddress& addr);
    void SendBindingErrorResponse(const StunMessage* request, const talk_base::SocketAddress& addr, int code,
                                  const std::string& reason);

    // Whether the packet is STUN; when it is, `msg` holds it unless it was answered or dropped here,
    // and `remoteUsername` the peer's part of its USERNAME.
    bool GetStunMessage(const char* data, size_t size, const talk_base::SocketAddress& addr,
                        std::unique_ptr<StunMessage>* msg, std::string* remoteUsername);

    // A packet from an address that has no connection.
    void OnReadPacket(const char* data, size_t size, const talk_base::SocketAddress& addr);
    // Delivers a packet to the connection of `addr`, or to OnReadPacket.
    void DeliverPacket(const char* data, size_t size, const talk_base::SocketAddress& addr);

    void OnMessage(talk_base::Message* msg) override;

    sigslot::signal<Port*> SignalAddressReady;
    // (port, source, binding request, remote username); the request is only lent for the call.
    sigslot::signal<Port*, const talk_base::SocketAddress&, StunMessage*, const std::string&>
        SignalUnknownAddress;
    sigslot::signal<Port*> SignalDestroyed;

protected:
    void AddAddress(const talk_base::SocketAddress& address, const std::string& protocol, bool final);
    // Raises SignalDestroyed and deletes the port.
    void Destroy();

private:
    void OnConnectionDestroyed(Connection* conn);

    talk_base::Thread* thread_;
    talk_base::PacketSocketFactory* factory_;
    std::string type_;
    talk_base::Network* network_;
    uint32_t ip_;
    int min_port_;
    int max_port_;
    uint32_t generation_ = 0;
    std::string name_;
    std::string username_frag_;
    std::string password_;
    float preference_ = -1.0f;
    std::vector<Candidate> candidates_;
    AddressMap connections_;
    Lifetime lifetime_ = LT_PRESTART;
    std::string user_agent_;
    talk_base::ProxyInfo proxy_;
};

class Connection : public talk_base::MessageHandler, public sigslot::has_slots {
public:
    enum ReadState { STATE_READABLE = 0, STATE_READ_TIMEOUT = 1 };
    enum WriteState { STATE_WRITABLE = 0, STATE_WRITE_CONNECT = 1, STATE_WRITE_TIMEOUT = 2 };

    Connection(Port* port, size_t localIndex, const Candidate& remote);
    ~Connection() override;

    Port* port() const { return port_; }
    // The port's candidate at the index, or an empty candidate when there is none.
    virtual const Candidate& local_candidate() const;
    const Candidate& remote_candidate() const { return remote_candidate_; }
    ReadState read_state() const { return read_state_; }
    WriteState write_state() const { return write_state_; }
    bool readable() const { return read_state_ == STATE_READABLE; }
    bool writable() const { return write_state_ == STATE_WRITABLE; }
    bool connected() const { return connected_; }
    void set_connected(bool c) { connected_ = c; }
    bool pruned() const { return pruned_; }
    uint32_t rtt() const { return rtt_; }
    uint32_t last_ping_sent() const { return last_ping_sent_; }
    uint32_t last_ping_received() const { return last_ping_received_; }
    // When a check of ours was last answered (0: never).
    uint32_t last_ping_answered() const { return last_ping_answered_; }
    uint32_t last_data_received() const { return last_data_received_; }
    // A connection that carried media has heard nothing, media or checks, for a fifth of a second: a
    // path that may have died, to be checked at once and often.
    bool MediaQuiet(uint32_t now) const;
    size_t pending_pings() const { return pings_since_last_response_.size(); }
    uint64_t sent_total_bytes() const { return sent_total_bytes_; }
    uint64_t recv_total_bytes() const { return recv_total_bytes_; }

    virtual int Send(const void* data, size_t size) = 0;
    virtual int GetError() = 0;

    // A packet from the remote address.
    void OnReadPacket(const char* data, size_t size);
    void Ping(uint32_t now);
    void UpdateState(uint32_t now);
    void ReceivedPing();
    void Prune();
    // Read-timeout and write-timeout: the connection is deleted soon after.
    void Destroy();

    void OnMessage(talk_base::Message* msg) override;

    sigslot::signal<Connection*> SignalStateChange;
    sigslot::signal<Connection*> SignalDestroyed;
    sigslot::signal<Connection*, const char*, size_t> SignalReadPacket;

protected:
    friend class ConnectionRequest;
    void set_read_state(ReadState state);
    void set_write_state(WriteState state);
    void OnSendStunPacket(const void* data, size_t size, StunRequest* req);
    void OnConnectionRequestResponse(StunRequest* req, StunMessage* response);
    void OnConnectionRequestErrorResponse(StunMessage* response);
    void CountSent(size_t n) { sent_total_bytes_ += n; }
    StunRequestManager& requests() { return requests_; }

    Port* port_;
    size_t local_candidate_index_;
    Candidate remote_candidate_;

private:
    // Kept apart from the port: a port may go away while its last connection is being deleted.
    talk_base::Thread* thread_;
    ReadState read_state_ = STATE_READ_TIMEOUT;
    WriteState write_state_ = STATE_WRITE_CONNECT;
    bool connected_ = true;
    bool pruned_ = false;
    StunRequestManager requests_;
    uint32_t rtt_ = 3000;
    uint32_t last_ping_sent_ = 0;
    uint32_t last_ping_received_ = 0;
    uint32_t last_ping_answered_ = 0;
    uint32_t last_data_received_ = 0;
    uint32_t last_data_gap_ = UINT32_MAX; // between the last two media packets
    std::deque<uint32_t> pings_since_last_response_;
    uint64_t sent_total_bytes_ = 0;
    uint64_t recv_total_bytes_ = 0;
};

// A connection that sends straight through its port.
class ProxyConnection : public Connection {
public:
    ProxyConnection(Port* port, size_t index, const Candidate& remote) : Connection(port, index, remote) {}
    int Send(const void* data, size_t size) override;
    int GetError() override { return error_; }

private:
    int error_ = 0;
};

// The binding request that pings a connection: sent once, times out after 5 s (doing nothing).
class ConnectionRequest : public StunRequest {
public:
    explicit ConnectionRequest(Connection* conn) : conn_(conn) {}

protected:
    void Prepare(StunMessage* request) override;
    void OnResponse(StunMessage* response) override;
    void OnErrorResponse(StunMessage* response) override;
    int GetNextDelay() override;

private:
    Connection* conn_;
};

} // namespace cricket
