// The port allocator decides which ports a channel gets, when, and with which settings. Each P2P
// channel asks it for a session named after the channel; the session turns the STUN server and relay
// server lists into a port configuration and runs one allocation sequence per network: UDP, STUN and
// relay ports at once, TCP one second later, SSL-TCP one second after that. Candidates are reported as
// ports find their addresses and as their protocols become enabled. A session lives on the network
// thread that called GetInitialPorts (the transport's worker thread).
#pragma once

#include "voip/base/asyncpacketsocket.h"
#include "voip/base/network.h"
#include "voip/base/proxyinfo.h"
#include "voip/base/sigslot.h"
#include "voip/base/thread.h"
#include "voip/p2p/candidate.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cricket {

class Port;

enum PortAllocatorFlags : uint32_t {
    PORTALLOCATOR_DISABLE_UDP = 0x01,
    PORTALLOCATOR_DISABLE_STUN = 0x02,
    PORTALLOCATOR_DISABLE_RELAY = 0x04,
    PORTALLOCATOR_DISABLE_TCP = 0x08,
    PORTALLOCATOR_ENABLE_SHAKER = 0x10,
};

class PortAllocator;

class PortAllocatorSession : public sigslot::has_slots {
public:
    PortAllocatorSession(const std::string& name, const std::string& sessionType, uint32_t flags)
        : name_(name), session_type_(sessionType), flags_(flags) {}
    ~PortAllocatorSession() override = default;

    const std::string& name() const { return name_; }
    const std::string& session_type() const { return session_type_; }
    uint32_t flags() const { return flags_; }
    uint32_t generation() const { return generation_; }
    void set_generation(uint32_t g) { generation_ = g; }
    // A session that only tries the relays' UDP sides again, while the call runs over a relay's TCP
    // side after its UDP side failed: it makes no ports of our own and falls to no TCP side.
    bool udp_relays_only() const { return udp_relays_only_; }
    void set_udp_relays_only(bool only) { udp_relays_only_ = only; }

    virtual void GetInitialPorts() = 0;
    virtual void StartGetAllPorts() = 0;
    virtual void StopGetAllPorts() = 0;
    virtual bool IsGettingAllPorts() = 0;
    virtual PortAllocator* allocator() = 0;

    sigslot::signal<PortAllocatorSession*, Port*> SignalPortReady;
    sigslot::signal<PortAllocatorSession*, const std::vector<Candidate>&> SignalCandidatesReady;

protected:
    std::string name_;
    std::string session_type_;
    uint32_t flags_;
    uint32_t generation_ = 0;
    bool udp_relays_only_ = false;
};

class PortAllocator {
public:
    virtual ~PortAllocator() = default;
    virtual PortAllocatorSession* CreateSession(const std::string& name, const std::string& sessionType) = 0;
    // A relay server that carried a path which then died: the next allocations try it last...
    virtual void OnServerFailed(const ProtocolAddress&) {}
    // ...until a path through it carries again.
    virtual void OnServerWorked(const ProtocolAddress&) {}
    // Whether a relay's UDP side failed during the call.
    virtual bool HasFailedUdpServer() const { return false; }
    // Our own IPv4 addresses (host byte order) as the allocator's networks list them; empty when unknown.
    virtual std::vector<uint32_t> OwnAddresses() const { return {}; }

    uint32_t flags() const { return flags_; }
    void set_flags(uint32_t flags) { flags_ = flags; }
    const std::string& user_agent() const { return agent_; }
    const talk_base::ProxyInfo& proxy() const { return proxy_; }
    void set_proxy(const std::string& agent, const talk_base::ProxyInfo& proxy) {
        agent_ = agent;
        proxy_ = proxy;
    }
    int min_port() const { return min_port_; }
    int max_port() const { return max_port_; }
    bool SetPortRange(int minPort, int maxPort) {
        if (minPort > maxPort)
            return false;
        min_port_ = minPort;
        max_port_ = maxPort;
        return true;
    }

private:
    uint32_t flags_ = 0;
    std::string agent_;
    talk_base::ProxyInfo proxy_;
    int min_port_ = 0;
    int max_port_ = 0;
};

using RelayServerList = std::vector<ProtocolAddress>;

// What the transport core tells the allocator about relays.
struct RelaySettings {
    // The calling side allocates relay ports; the called side uses relay-peer ports.
    bool allocate_relay = true;
    std::vector<RelayServerList> relay_servers;
    std::string relay_key;
};

class BasicPortAllocator : public PortAllocator {
public:
    BasicPortAllocator(talk_base::NetworkManager* networks, const talk_base::SocketAddress& stun,
                       const RelaySettings& relays);
    PortAllocatorSession* CreateSession(const std::string& name, const std::string& sessionType) override;
    void OnServerFailed(const ProtocolAddress& server) override;
    void OnServerWorked(const ProtocolAddress& server) override;
    bool HasFailedUdpServer() const override;
    std::vector<uint32_t> OwnAddresses() const override;
    // The servers in the order to try them: those that failed last, in the order they failed.
    RelayServerList ServerOrder(const RelayServerList& servers) const;
    // Some path of the call died: allocations run their phases at once rather than a second apart, since
    // the call is silent until a new path is found.
    bool HasFailedServers() const;

    talk_base::NetworkManager* network_manager() const { return network_manager_; }
    talk_base::PacketSocketFactory* socket_factory() const { return socket_factory_; }
    const talk_base::SocketAddress& stun_address() const { return stun_address_; }
    const RelaySettings& relays() const { return relays_; }
    bool allow_tcp_listen() const { return allow_tcp_listen_; }
    void set_allow_tcp_listen(bool allow) { allow_tcp_listen_ = allow; }

private:
    talk_base::NetworkManager* network_manager_;
    talk_base::PacketSocketFactory* socket_factory_ = nullptr;
    talk_base::SocketAddress stun_address_;
    RelaySettings relays_;
    bool allow_tcp_listen_ = true;
    mutable std::mutex failedLock_; // channels report on their thread, sessions read on theirs
    RelayServerList failed_;
};

struct PortConfiguration {
    struct RelayServer {
        RelayServerList ports;
        float pref_modifier = 0;
    };
    talk_base::SocketAddress stun_address;
    std::string username;
    std::string password;
    std::string magic_cookie;
    std::string relay_key;
    std::vector<RelayServer> relays;
    bool allocate_relay = true;
};

class AllocationSequence;

class BasicPortAllocatorSession : public PortAllocatorSession, public talk_base::MessageHandler {
public:
    BasicPortAllocatorSession(BasicPortAllocator* allocator, const std::string& name,
                              const std::string& sessionType);
    ~BasicPortAllocatorSession() override;

    void GetInitialPorts() override;
    void StartGetAllPorts() override;
    void StopGetAllPorts() override;
    bool IsGettingAllPorts() override { return running_; }
    PortAllocator* allocator() override { return allocator_; }
    talk_base::Thread* network_thread() const { return network_thread_; }
    talk_base::PacketSocketFactory* socket_factory() const { return socket_factory_; }
    BasicPortAllocator* basic_allocator() const { return allocator_; }
    size_t sequence_count() const { return sequences_.size(); }
    std::vector<Port*> ports() const;

    void OnMessage(talk_base::Message* msg) override;

private:
    friend class AllocationSequence;
    struct PortData {
        Port* port;
        AllocationSequence* sequence;
        bool ready;
    };

    void GetPortConfigurations();
    void OnConfigReady(PortConfiguration* config);
    void OnAllocate();
    void DoAllocate();
    void OnNetworksChanged();
    void OnShake();
    void AddAllocatedPort(Port* port, AllocationSequence* seq, float pref, bool prepareAddress);
    void OnAddressReady(Port* port);
    void OnProtocolEnabled(AllocationSequence* seq, ProtocolType proto);
    void OnPortDestroyed(Port* port);
    int ShakeDelay() const;

    BasicPortAllocator* allocator_;
    talk_base::Thread* network_thread_ = nullptr;
    std::unique_ptr<talk_base::PacketSocketFactory> owned_factory_;
    talk_base::PacketSocketFactory* socket_factory_ = nullptr;
    bool allocation_started_ = false;
    bool network_manager_started_ = false;
    bool running_ = false;
    std::vector<std::unique_ptr<PortConfiguration>> configs_;
    std::vector<AllocationSequence*> sequences_;
    std::vector<PortData> ports_;
};

// One network's steps of port creation.
class AllocationSequence : public talk_base::MessageHandler {
public:
    AllocationSequence(BasicPortAllocatorSession* session, talk_base::Network* network,
                       PortConfiguration* config, uint32_t flags);
    ~AllocationSequence() override;

    talk_base::Network* network() const { return network_; }
    uint32_t ip() const { return ip_; }
    PortConfiguration* config() const { return config_; }
    uint32_t flags() const { return flags_; }
    bool ProtocolEnabled(ProtocolType proto) const;
    void EnableProtocol(ProtocolType proto);
    void Start();
    void Stop();
    // Between the phases: a second, none once a path of the call has died.
    int PhaseDelay() const;
    void OnMessage(talk_base::Message* msg) override;

private:
    void Step();
    void CreateUDPPorts();
    void CreateTCPPorts();
    void CreateRelayPorts();

    BasicPortAllocatorSession* session_;
    talk_base::Network* network_;
    uint32_t ip_;
    PortConfiguration* config_;
    uint32_t flags_;
    bool running_ = false;
    int step_ = 0;
    std::vector<ProtocolType> protocols_;
};

} // namespace cricket
