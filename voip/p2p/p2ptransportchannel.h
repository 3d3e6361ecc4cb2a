// One P2P channel of a call: it gathers local candidates through allocator sessions and hands them up
// for signalling, takes the peer's candidates, builds connections between every suitable local port
// and every remote candidate, pings them, sorts them and sends media over the best one, switching when
// a better route appears or the best one dies. Lives on the transport's worker thread.
#pragma once

#include "voip/base/thread.h"
#include "voip/p2p/candidate.h"
#include "voip/p2p/port.h"
#include "voip/p2p/portallocator.h"
#include "voip/p2p/transportchannel.h"

#include <map>
#include <vector>

namespace cricket {

class RemoteCandidate : public Candidate {
public:
    RemoteCandidate(const Candidate& c, Port* origin) : Candidate(c), origin_port_(origin) {}
    Port* origin_port() const { return origin_port_; }

private:
    Port* origin_port_;
};

class P2PTransportChannel : public TransportChannelImpl, public talk_base::MessageHandler {
public:
    P2PTransportChannel(const std::string& name, const std::string& sessionType, Transport* transport,
                        PortAllocator* allocator);
    ~P2PTransportChannel() override;

    int SendPacket(const char* data, size_t len) override;
    int SetOption(talk_base::Socket::Option opt, int value) override;
    int GetError() override { return error_; }
    P2PTransportChannel* GetP2PChannel() override { return this; }
    Transport* GetTransport() override { return transport_; }

    void Connect() override;
    void Reset() override;
    void OnSignalingReady() override;
    void OnCandidate(const Candidate& candidate) override;
    void OnMessage(talk_base::Message* msg) override;

    const std::vector<Connection*>& connections() const { return connections_; }
    Connection* best_connection() const { return best_connection_; }
    const std::vector<Port*>& ports() const { return ports_; }
    const std::vector<RemoteCandidate>& remote_candidates() const { return remote_candidates_; }
    const std::vector<PortAllocatorSession*>& sessions() const { return allocator_sessions_; }

    sigslot::signal<P2PTransportChannel*> SignalConnectionMonitor;

private:
    void Allocate();
    void AddAllocatorSession(PortAllocatorSession* session, bool keepPorts = false);
    void RetryUdpRelay();
    void OnPortReady(PortAllocatorSession* session, Port* port);
    void OnCandidatesReady(PortAllocatorSession* session, const std::vector<Candidate>& candidates);
    void OnUnknownAddress(Port* port, const talk_base::SocketAddress& addr, StunMessage* msg,
                          const std::string& remoteUsername);
    void OnPortDestroyed(Port* port);
    bool CreateConnections(const Candidate& remote, Port* originPort, bool readable);
    bool CreateConnection(Port* port, const Candidate& remote, Port* originPort, bool readable);
    void RememberRemoteCandidate(const Candidate& remote, Port* originPort);
    void RequestSort();
    void SortConnections();
    void SwitchBestConnectionTo(Connection* conn);
    void UpdateConnectionStates();
    void HandleWritable();
    void HandleNotWritable();
    void HandleAllTimedOut();
    Connection* FindNextPingableConnection();
    bool IsPingable(Connection* conn) const;
    void OnPing();
    void OnConnectionStateChange(Connection* conn);
    void OnConnectionDestroyed(Connection* conn);
    void OnReadPacket(Connection* conn, const char* data, size_t len);

    Transport* transport_;
    PortAllocator* allocator_;
    talk_base::Thread* worker_thread_;
    bool waiting_for_signaling_ = false;
    int error_ = 0;
    std::vector<PortAllocatorSession*> allocator_sessions_;
    std::vector<Port*> ports_;
    std::vector<Connection*> connections_;
    Connection* best_connection_ = nullptr;
    std::vector<RemoteCandidate> remote_candidates_;
    bool pinging_started_ = false;
    bool sort_dirty_ = false;
    bool was_writable_ = false;
    bool best_was_writable_ = false; // the best connection at the last sort
    bool was_timed_out_ = true;
    std::map<talk_base::Socket::Option, int> options_;
    uint32_t next_generation_ = 0;
    // The protocol whose best connection went silent, and when: its other connections are not trusted
    // until one of them is answered after that.
    std::string dead_protocol_;
    uint32_t died_at_ = 0;
    int udp_retries_ = 0; // since the call last went over a relay's UDP side
};

} // namespace cricket
