/*
 * Gathers local ports for a call in timed phases and hands their candidates to the session's
 * listeners. GetInitialPorts must come first, as it fixes the thread and socket factory; posted
 * messages then build a configuration and start allocation, which gives each network an
 * AllocationSequence for whatever earlier sequences do not cover. A sequence makes UDP and relay
 * ports at once and moves on to TCP and SSL-TCP later. A candidate is reported once its port is
 * ready and its protocol enabled, whichever comes second. The allocator also keeps a locked list
 * of failed relay servers, which shapes the order and pace of later attempts.
 */
#include "voip/p2p/portallocator.h"

#include "voip/base/helpers.h"
#include "voip/p2p/port.h"
#include "voip/p2p/relaypeerport.h"
#include "voip/p2p/relayport.h"
#include "voip/p2p/tcpport.h"
#include "voip/p2p/udpport.h"

#include <algorithm>

namespace cricket {

namespace {

// MSG_ALLOCATION_PHASE is posted to a sequence, the others to the session.
enum : uint32_t {
    MSG_CONFIG_START = 1,
    MSG_CONFIG_READY = 2,
    MSG_ALLOCATE = 3,
    MSG_ALLOCATION_PHASE = 4,
    MSG_SHAKE = 5,
};

constexpr int kAllocateDelay = 250;
constexpr int kAllocatePeriod = 1000;
constexpr int kShakeDelay = 45000;
constexpr uint32_t kShakeSpread = 45001;
// Once the flags of a network have all of these bits set, DoAllocate makes no sequence for it.
constexpr uint32_t kPhaseBits = 0x0F;
constexpr size_t kCredentialLength = 16;

// The step of each phase: UDP and relay at once, TCP after one period, SSL-TCP after two.
constexpr int kPhaseUdp = 0;
constexpr int kPhaseRelay = 0;
constexpr int kPhaseTcp = 1;
constexpr int kPhaseSslTcp = 2;
// Start and Step schedule nothing beyond this step, so a phase added later needs it raised.
constexpr int kLastStep = 2;

constexpr float kPrefLocalUdp = 1.0f;
constexpr float kPrefLocalStun = 0.9f;
constexpr float kPrefLocalTcp = 0.8f;
// The base for relay ports, to which the server's own modifier is added.
constexpr float kPrefRelay = 0.5f;

} // namespace

BasicPortAllocator::BasicPortAllocator(talk_base::NetworkManager* networks,
                                       const talk_base::SocketAddress& stun, const RelaySettings& relays)
    : network_manager_(networks), stun_address_(stun), relays_(relays) {}

// One address per network the manager lists at this moment; the list is empty when there is no
// manager.
std::vector<uint32_t> BasicPortAllocator::OwnAddresses() const {
    std::vector<uint32_t> own;
    if (!network_manager_)
        return own;
    std::vector<talk_base::Network*> networks;
    network_manager_->GetNetworks(&networks);
    for (const talk_base::Network* network : networks)
        own.push_back(network->ip());
    return own;
}

namespace {

// The protocol counts as well: the same address over UDP and over TCP is two servers, and one can
// fail without the other.
bool sameServer(const ProtocolAddress& a, const ProtocolAddress& b) {
    return a.proto == b.proto && a.address == b.address;
}

} // namespace

// Any older entry is removed before the server is appended, so the list holds no duplicates and
// runs from the oldest failure to the newest. ServerOrder relies on that order.
void BasicPortAllocator::OnServerFailed(const ProtocolAddress& server) {
    std::lock_guard g(failedLock_);
    failed_.erase(std::remove_if(failed_.begin(), failed_.end(),
                                 [&](const ProtocolAddress& f) { return sameServer(f, server); }),
                  failed_.end());
    failed_.push_back(server);
}

// Does nothing for a server that is not on the list.
void BasicPortAllocator::OnServerWorked(const ProtocolAddress& server) {
    std::lock_guard g(failedLock_);
    failed_.erase(std::remove_if(failed_.begin(), failed_.end(),
                                 [&](const ProtocolAddress& f) { return sameServer(f, server); }),
                  failed_.end());
}

bool BasicPortAllocator::HasFailedUdpServer() const {
    std::lock_guard g(failedLock_);
    return std::any_of(failed_.begin(), failed_.end(),
                       [](const ProtocolAddress& f) { return f.proto == PROTO_UDP; });
}

bool BasicPortAllocator::HasFailedServers() const {
    std::lock_guard g(failedLock_);
    return !failed_.empty();
}

// Servers without a failure keep their given order; failed ones follow, the one that failed
// longest ago first. With servers A, B, C and failures B then A, the result is C, B, A. Failures
// of servers not in the given list are left out.
RelayServerList BasicPortAllocator::ServerOrder(const RelayServerList& servers) const {
    std::lock_guard g(failedLock_);
    RelayServerList out;
    const auto hasFailed = [&](const ProtocolAddress& s) {
        return std::any_of(failed_.begin(), failed_.end(),
                           [&](const ProtocolAddress& f) { return sameServer(f, s); });
    };
    for (const ProtocolAddress& s : servers)
        if (!hasFailed(s))
            out.push_back(s);
    for (const ProtocolAddress& f : failed_)
        if (std::any_of(servers.begin(), servers.end(),
                        [&](const ProtocolAddress& s) { return sameServer(f, s); }))
            out.push_back(f);
    return out;
}

PortAllocatorSession* BasicPortAllocator::CreateSession(const std::string& name,
                                                        const std::string& sessionType) {
    return new BasicPortAllocatorSession(this, name, sessionType);
}

// --- Session ---------------------------------------------------------------------------------------

BasicPortAllocatorSession::BasicPortAllocatorSession(BasicPortAllocator* allocator, const std::string& name,
                                                     const std::string& sessionType)
    : PortAllocatorSession(name, sessionType, allocator->flags()), allocator_(allocator) {
    // Connected before updating starts, so that a report raised straight away is not missed.
    allocator_->network_manager()->SignalNetworksChanged.connect(
        this, &BasicPortAllocatorSession::OnNetworksChanged);
    allocator_->network_manager()->StartUpdating();
}

BasicPortAllocatorSession::~BasicPortAllocatorSession() {
    allocator_->network_manager()->StopUpdating();
    disconnect_all();
    // The thread is set in GetInitialPorts, so a session deleted before that call has nothing to
    // clear.
    if (network_thread_)
        network_thread_->Clear(this);
    // Sequences clear their own messages through the session's thread, so they have to go while
    // the session is still there.
    for (AllocationSequence* seq : sequences_)
        delete seq;
    sequences_.clear();
    std::vector<PortData> ports;
    // The list is emptied before the first port is deleted, so code that runs during a deletion
    // cannot find a dead port in it.
    ports.swap(ports_);
    for (PortData& p : ports)
        delete p.port;
}

std::vector<Port*> BasicPortAllocatorSession::ports() const {
    std::vector<Port*> out;
    for (const PortData& p : ports_)
        out.push_back(p.port);
    return out;
}

// The remainder runs from 0 to 45000, so the delay falls between 45 and 90 seconds.
int BasicPortAllocatorSession::ShakeDelay() const {
    return kShakeDelay + int(talk_base::CreateRandomId() % kShakeSpread);
}

// The calling thread becomes the network thread, on which allocation and the ports then run. The
// work itself starts from a posted message, after this call has returned.
void BasicPortAllocatorSession::GetInitialPorts() {
    network_thread_ = talk_base::Thread::Current();
    if (allocator_->socket_factory()) {
        socket_factory_ = allocator_->socket_factory();
    } else {
        owned_factory_ = std::make_unique<talk_base::BasicPacketSocketFactory>();
        socket_factory_ = owned_factory_.get();
    }
    network_thread_->Post(this, MSG_CONFIG_START);
    if (flags() & PORTALLOCATOR_ENABLE_SHAKER)
        network_thread_->PostDelayed(ShakeDelay(), this, MSG_SHAKE);
}

// Can be called before or after the first allocation. Before it, only running_ is set and
// OnAllocate does the posting later; sequences and ports made afterwards look at running_ and
// start themselves.
void BasicPortAllocatorSession::StartGetAllPorts() {
    running_ = true;
    if (allocation_started_)
        network_thread_->PostDelayed(kAllocateDelay, this, MSG_ALLOCATE);
    for (AllocationSequence* seq : sequences_)
        seq->Start();
    for (PortData& p : ports_)
        p.port->Start();
}

// Halts new allocation and the remaining phases. Ports already made stay, and their lifetime
// timers run on.
void BasicPortAllocatorSession::StopGetAllPorts() {
    running_ = false;
    if (network_thread_)
        network_thread_->Clear(this, MSG_ALLOCATE);
    for (AllocationSequence* seq : sequences_)
        seq->Stop();
}

void BasicPortAllocatorSession::OnMessage(talk_base::Message* msg) {
    switch (msg->message_id) {
    case MSG_CONFIG_START:
        GetPortConfigurations();
        break;
    case MSG_CONFIG_READY: {
        auto* data = static_cast<talk_base::ScopedMessageData<PortConfiguration>*>(msg->pdata);
        // The configuration is taken out of the message data here and belongs to the session from
        // then on.
        OnConfigReady(data->release());
        break;
    }
    case MSG_ALLOCATE:
        OnAllocate();
        break;
    case MSG_SHAKE:
        OnShake();
        break;
    default:
        break;
    }
}

// Each relay server list becomes one entry, for which CreateRelayPorts makes one port. The result
// is posted back as a message instead of being used directly.
void BasicPortAllocatorSession::GetPortConfigurations() {
    auto config = std::make_unique<PortConfiguration>();
    config->stun_address = allocator_->stun_address();
    config->username = talk_base::CreateRandomString(kCredentialLength);
    config->password = talk_base::CreateRandomString(kCredentialLength);
    config->relay_key = allocator_->relays().relay_key;
    config->allocate_relay = allocator_->relays().allocate_relay;
    for (const RelayServerList& list : allocator_->relays().relay_servers)
        config->relays.push_back(PortConfiguration::RelayServer{list, 0.0f});
    network_thread_->Post(this, MSG_CONFIG_READY,
                          new talk_base::ScopedMessageData<PortConfiguration>(config.release()));
}

void BasicPortAllocatorSession::OnConfigReady(PortConfiguration* config) {
    // Configurations are added and not replaced, because sequences keep plain pointers to them.
    // DoAllocate uses the newest.
    configs_.emplace_back(config);
    network_thread_->Post(this, MSG_ALLOCATE);
}

// Allocation needs both a configuration and a first network report, which can arrive in either
// order. If the networks are not known yet, this only sets the flag and OnNetworksChanged
// allocates when they are.
void BasicPortAllocatorSession::OnAllocate() {
    if (network_manager_started_)
        DoAllocate();
    allocation_started_ = true;
    // While running, the networks are looked at again every 250 ms. That is cheap when nothing has
    // changed, since DoAllocate skips what is already covered.
    if (running_)
        network_thread_->PostDelayed(kAllocateDelay, this, MSG_ALLOCATE);
}

void BasicPortAllocatorSession::OnNetworksChanged() {
    network_manager_started_ = true;
    if (allocation_started_)
        DoAllocate();
}

// Works out for each network what is still needed, by collecting disable flags from the settings,
// the configuration and the existing sequences. Repeated calls therefore add ports only for what
// is new.
void BasicPortAllocatorSession::DoAllocate() {
    std::vector<talk_base::Network*> networks;
    allocator_->network_manager()->GetNetworks(&networks);
    for (talk_base::Network* network : networks) {
        uint32_t flags = allocator_->flags();
        // Relay stays enabled here; CreateRelayPorts then drops the servers that are not reached
        // over UDP.
        if (udp_relays_only())
            flags |= PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_TCP;
        PortConfiguration* config = configs_.empty() ? nullptr : configs_.back().get();
        if (!config || config->stun_address.IsNil())
            flags |= PORTALLOCATOR_DISABLE_STUN;
        if (!config || config->relays.empty())
            flags |= PORTALLOCATOR_DISABLE_RELAY;
        for (AllocationSequence* seq : sequences_) {
            if ((flags & kPhaseBits) == kPhaseBits)
                break;
            // The address is compared as well as the network, so a network that has changed its
            // address gets new UDP and TCP ports.
            if (seq->network() == network && network->ip() == seq->ip())
                flags |= PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_TCP;
            // These two tests do not look at the network. With two new networks and one
            // configuration, the first sequence makes UDP, STUN, relay and TCP ports, and the
            // second finds STUN and relay covered and makes only UDP and TCP.
            if (seq->config() && config) {
                if (seq->config()->stun_address == config->stun_address)
                    flags |= PORTALLOCATOR_DISABLE_STUN;
                if (!seq->config()->relays.empty())
                    flags |= PORTALLOCATOR_DISABLE_RELAY;
            }
        }
        if ((flags & kPhaseBits) == kPhaseBits)
            continue;
        // The constructor already runs the first phase and calls back into the session, so ports
        // can be added and reported before the sequence is in the list. Start then only schedules
        // the next phase.
        auto* seq = new AllocationSequence(this, network, config, flags);
        if (running_)
            seq->Start();
        sequences_.push_back(seq);
    }
}

// Destroys the connections of all ready ports, which makes each of them time out in both
// directions and delete itself soon after. The ports themselves are left to their own lifetime
// rules.
void BasicPortAllocatorSession::OnShake() {
    bool hadAny = false;
    for (PortData& p : ports_) {
        if (!p.ready)
            continue;
        hadAny = true;
        // A copy is walked because Destroy raises state signals, and their listeners could change
        // the port's own map.
        std::vector<Connection*> conns;
        for (auto& [addr, conn] : p.port->connections())
            conns.push_back(conn);
        for (Connection* conn : conns)
            conn->Destroy();
    }
    // Keeps the timer going while the session runs, and after a stop for as long as there are
    // ready ports.
    if (running_ || hadAny)
        network_thread_->PostDelayed(ShakeDelay(), this, MSG_SHAKE);
}

// Takes over a new port and starts it if the session is running; a null port, from a failed
// creation, is ignored. With prepareAddress false the caller must call PrepareAddress itself, as
// is done for relay ports, which need their servers first.
void BasicPortAllocatorSession::AddAllocatedPort(Port* port, AllocationSequence* seq, float pref,
                                                 bool prepareAddress) {
    if (!port)
        return;
    // Name, preference and generation are copied into candidates as addresses are added, so they
    // must be set before PrepareAddress.
    port->set_name(name_);
    port->set_preference(pref);
    port->set_generation(generation());
    if (allocator_->proxy().type != talk_base::PROXY_NONE)
        port->set_proxy(allocator_->user_agent(), allocator_->proxy());
    // Listed and connected before PrepareAddress, since the address may be ready within that call
    // and OnAddressReady looks the port up here.
    ports_.push_back(PortData{port, seq, false});
    port->SignalAddressReady.connect(this, &BasicPortAllocatorSession::OnAddressReady);
    port->SignalDestroyed.connect(this, &BasicPortAllocatorSession::OnPortDestroyed);
    if (prepareAddress)
        port->PrepareAddress();
    if (running_)
        port->Start();
}

// Handles the first ready signal of a port and ignores later ones. Candidates whose protocol is
// not enabled yet are held back, and OnProtocolEnabled reports them when their phase comes.
void BasicPortAllocatorSession::OnAddressReady(Port* port) {
    auto it =
        std::find_if(ports_.begin(), ports_.end(), [port](const PortData& p) { return p.port == port; });
    if (it == ports_.end() || it->ready)
        return;
    it->ready = true;
    // Read before the signal, whose listeners could change ports_ and leave the iterator invalid.
    AllocationSequence* seq = it->sequence;
    SignalPortReady(this, port);
    std::vector<Candidate> candidates;
    for (const Candidate& c : port->candidates()) {
        ProtocolType proto;
        if (StringToProto(c.protocol(), &proto) && seq->ProtocolEnabled(proto))
            candidates.push_back(c);
    }
    if (!candidates.empty())
        SignalCandidatesReady(this, candidates);
}

// The counterpart of OnAddressReady: reports what ready ports of this sequence had held back for
// the protocol. A protocol is enabled once per sequence, so a candidate already reported there is
// not repeated here.
void BasicPortAllocatorSession::OnProtocolEnabled(AllocationSequence* seq, ProtocolType proto) {
    std::vector<Candidate> candidates;
    for (const PortData& p : ports_) {
        if (!p.ready || p.sequence != seq)
            continue;
        for (const Candidate& c : p.port->candidates()) {
            ProtocolType cproto;
            if (StringToProto(c.protocol(), &cproto) && cproto == proto)
                candidates.push_back(c);
        }
    }
    if (!candidates.empty())
        SignalCandidatesReady(this, candidates);
}

// Only forgets the port, which is deleting itself at this point.
void BasicPortAllocatorSession::OnPortDestroyed(Port* port) {
    ports_.erase(
        std::remove_if(ports_.begin(), ports_.end(), [port](const PortData& p) { return p.port == port; }),
        ports_.end());
}

// --- Sequence --------------------------------------------------------------------------------------

AllocationSequence::AllocationSequence(BasicPortAllocatorSession* session, talk_base::Network* network,
                                       PortConfiguration* config, uint32_t flags)
    : session_(session), network_(network), ip_(network->ip()), config_(config), flags_(flags) {
    // The first phase runs inside the constructor, so the session must already have its thread and
    // socket factory.
    Step();
}

AllocationSequence::~AllocationSequence() {
    // A phase message left in the queue would otherwise reach a deleted sequence.
    session_->network_thread()->Clear(this);
}

bool AllocationSequence::ProtocolEnabled(ProtocolType proto) const {
    return std::find(protocols_.begin(), protocols_.end(), proto) != protocols_.end();
}

void AllocationSequence::EnableProtocol(ProtocolType proto) {
    if (ProtocolEnabled(proto))
        return;
    // Recorded before the session is told, so that ports becoming ready from now on pass
    // ProtocolEnabled.
    protocols_.push_back(proto);
    session_->OnProtocolEnabled(this, proto);
}

// Goes on from the step reached before a Stop. The pending phase message is cleared first, so that
// starting twice does not run two chains of phases side by side.
void AllocationSequence::Start() {
    running_ = true;
    session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
    if (step_ <= kLastStep)
        session_->network_thread()->PostDelayed(PhaseDelay(), this, MSG_ALLOCATION_PHASE);
}

// Normally TCP follows after one second and SSL-TCP after another. Once a relay server has failed
// and not worked since, the wait is dropped and the other ways of connecting are opened at once.
int AllocationSequence::PhaseDelay() const {
    return session_->basic_allocator()->HasFailedServers() ? 0 : kAllocatePeriod;
}

void AllocationSequence::Stop() {
    running_ = false;
    session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
}

void AllocationSequence::OnMessage(talk_base::Message* msg) {
    if (msg->message_id == MSG_ALLOCATION_PHASE)
        Step();
}

// The tests are independent, so the UDP and relay phases, which share step 0, both run in the same
// call. The counter is raised before the next phase is scheduled, so a phase runs once.
void AllocationSequence::Step() {
    if (step_ == kPhaseUdp)
        CreateUDPPorts();
    if (step_ == kPhaseRelay)
        CreateRelayPorts();
    if (step_ == kPhaseTcp)
        CreateTCPPorts();
    // No port is made in this phase; it only releases SSL-TCP candidates that ports of this
    // sequence already hold.
    if (step_ == kPhaseSslTcp)
        EnableProtocol(PROTO_SSLTCP);
    ++step_;
    if (running_ && step_ <= kLastStep)
        session_->network_thread()->PostDelayed(PhaseDelay(), this, MSG_ALLOCATION_PHASE);
}

void AllocationSequence::CreateUDPPorts() {
    talk_base::Thread* thread = session_->network_thread();
    PortAllocator* allocator = session_->allocator();
    if (!(flags_ & PORTALLOCATOR_DISABLE_UDP)) {
        session_->AddAllocatedPort(UDPPort::Create(thread, session_->socket_factory(), network_, ip_,
                                                   allocator->min_port(), allocator->max_port()),
                                   this, kPrefLocalUdp, true);
    }
    // A sequence may have no configuration, for instance when networks are allocated before one is
    // ready, so the pointer is tested before use.
    if (!(flags_ & PORTALLOCATOR_DISABLE_STUN) && config_ && !config_->stun_address.IsNil()) {
        session_->AddAllocatedPort(StunPort::Create(thread, session_->socket_factory(), network_, ip_,
                                                    allocator->min_port(), allocator->max_port(),
                                                    config_->stun_address),
                                   this, kPrefLocalStun, true);
    }
    // Enabled even when no UDP port was wanted, because the UDP candidates of relay ports wait for
    // it too. Coming last, it also reports ports that became ready during the calls above.
    EnableProtocol(PROTO_UDP);
}

void AllocationSequence::CreateTCPPorts() {
    if (!(flags_ & PORTALLOCATOR_DISABLE_TCP)) {
        PortAllocator* allocator = session_->allocator();
        session_->AddAllocatedPort(TCPPort::Create(session_->network_thread(), session_->socket_factory(),
                                                   network_, ip_, allocator->min_port(),
                                                   allocator->max_port(),
                                                   session_->basic_allocator()->allow_tcp_listen()),
                                   this, kPrefLocalTcp, true);
    }
    // Like UDP, enabled whatever the flags say, so that TCP candidates of relay ports are released
    // in this phase.
    EnableProtocol(PROTO_TCP);
}

void AllocationSequence::CreateRelayPorts() {
    if ((flags_ & PORTALLOCATOR_DISABLE_RELAY) || !config_)
        return;
    talk_base::Thread* thread = session_->network_thread();
    PortAllocator* allocator = session_->allocator();
    // Taken by value, so that sorting and filtering the servers below leave the shared
    // configuration as it is.
    for (PortConfiguration::RelayServer relay : config_->relays) {
        // A server whose path died earlier in the call is tried last: its failure is known, a wait for it
        // to time out again would be silence.
        if (auto* basic = dynamic_cast<BasicPortAllocator*>(session_->allocator()))
            relay.ports = basic->ServerOrder(relay.ports);
        // Filtering keeps the order made above: from UDP a, TCP b and UDP c, where a has failed,
        // the order is b, c, a, and c, a remain. An entry left without servers gets no port.
        if (session_->udp_relays_only()) {
            relay.ports.erase(std::remove_if(relay.ports.begin(), relay.ports.end(),
                                             [](const ProtocolAddress& a) { return a.proto != PROTO_UDP; }),
                              relay.ports.end());
            if (relay.ports.empty())
                continue;
        }
        Port* port = nullptr;
        // Chooses the kind of port: one that allocates on the relay with a user name and the magic
        // cookie, or a relay-peer port. Both take the relay key and the same server list.
        if (config_->allocate_relay) {
            std::string username = talk_base::CreateRandomString(kCredentialLength);
            // The first letter tells the relay which stream of the call the allocation carries.
            if (session_->name() == "audio_rtp")
                username[0] = 'r';
            else if (session_->name() == "audio_rtcp")
                username[0] = 'c';
            auto* rp = RelayPort::Create(thread, session_->socket_factory(), network_, ip_,
                                         allocator->min_port(), allocator->max_port(), username,
                                         talk_base::CreateRandomString(kCredentialLength),
                                         config_->magic_cookie, config_->relay_key);
            // Registered without preparing, so that the port has its name and preference set while
            // its servers are still to be added in order of trial.
            session_->AddAllocatedPort(rp, this, kPrefRelay + relay.pref_modifier, false);
            for (const ProtocolAddress& addr : relay.ports)
                rp->AddServerAddress(addr);
            port = rp;
        } else {
            auto* pp = RelayPeerPort::Create(
                thread, session_->socket_factory(), network_, ip_, allocator->min_port(),
                allocator->max_port(), talk_base::CreateRandomString(kCredentialLength),
                talk_base::CreateRandomString(kCredentialLength), config_->relay_key);
            session_->AddAllocatedPort(pp, this, kPrefRelay + relay.pref_modifier, false);
            for (const ProtocolAddress& addr : relay.ports)
                pp->AddServerAddress(addr);
            port = pp;
        }
        // Comes last, once the port knows all its servers and the session listens to its signals.
        port->PrepareAddress();
    }
}

} // namespace cricket
