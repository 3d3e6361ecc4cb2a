// The network transport of one call: two threads of its own ("transport_work" for channels and sockets,
// "transport_signal" for signalling), the port allocator and one P2P transport with a channel per media
// stream. It turns the call's parameters into allocator settings, sends its candidates to the peer as
// JSON candidate texts and reads the peer's, adds the fixed phone-relay candidates of calls to phone
// numbers, carries the packets, and can dump every packet into RTP dump files.
#pragma once

#include "voip/base/network.h"
#include "voip/base/rtpdump.h"
#include "voip/base/stream.h"
#include "voip/base/thread.h"
#include "voip/p2p/candidate.h"
#include "voip/p2p/portallocator.h"
#include "voip/transport/ijtransport.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cricket {
class P2PTransport;
class Transport;
} // namespace cricket

// The candidate key: channel name, type, protocol, address, network name and username run together.
// Candidates at one place with credentials of their own (a relay-peer candidate for each relay, all
// without an address) are different candidates: each is sent to the peer.
std::string CandidateKey(const cricket::Candidate& c);

// Parses the relay list ("UDP:host:port;TCP:host:port|SSL:host:port"): groups by "|", entries by ";",
// each trimmed; entries of 12 characters or fewer, with another prefix or without a port are skipped,
// and so is a group left empty.
std::vector<cricket::RelayServerList> ParseRelayServers(const std::string& text);

class JTransportCore : public IJTransport, public talk_base::MessageHandler {
public:
    JTransportCore(const std::string& name, const JTransportPrm& params);
    ~JTransportCore() override;

    void ReceiveMsg(const std::string& msg) override;
    // Checks that the channel is writable and hands the packet to the worker thread, which sends it
    // (up to three attempts); answers `len` when handed over, -1 when there is no writable channel.
    int SendPkt(const char* data, unsigned long len, const std::string* name) override;
    int CreateChannel(const std::string& name) override;
    void DestroyChannel(const std::string& name) override;
    void SetMsgSender(ISendMsg* sender) override;
    void Connect() override;
    void RemoveAllCallbacks() override;
    void OnMessage(talk_base::Message* msg) override;

    // For tests: the P2P transport (signalling thread) and the worker thread.
    cricket::P2PTransport* transport() const { return transport_.get(); }
    talk_base::Thread* worker_thread() const { return worker_.get(); }
    talk_base::Thread* signaling_thread() const { return signaling_.get(); }
    const cricket::BasicPortAllocator* allocator() const { return allocator_.get(); }

private:
    enum DumpKind { kDumpReceived = 0, kDumpHanded = 2, kDumpSent = 4 };

    void OpenDumps(const JTransportPrm& params);
    void Configure(const JTransportPrm& params);
    void OnRequestSignaling(cricket::Transport* transport);
    void OnCandidatesReady(cricket::Transport* transport, const std::vector<cricket::Candidate>& candidates);
    void OnRouteChange(cricket::Transport* transport, const std::string& name,
                       const cricket::Candidate& local, const cricket::Candidate& remote);
    void OnChannelWritableState(cricket::TransportChannel* channel);
    void OnChannelReadPacket(cricket::TransportChannel* channel, const char* data, size_t len);
    void FlushCandidates();
    void Dump(const std::string& name, const char* data, size_t len, DumpKind kind);
    void SendOnWorker(const std::string& name, const std::string& packet);

    ISendMsg* sender_ = nullptr; // signalling thread
    std::unique_ptr<talk_base::Thread> worker_;
    std::unique_ptr<talk_base::Thread> signaling_;
    std::unique_ptr<talk_base::NetworkManager> own_networks_;
    talk_base::NetworkManager* networks_ = nullptr;
    std::unique_ptr<cricket::BasicPortAllocator> allocator_;
    std::unique_ptr<cricket::P2PTransport> transport_;
    std::map<std::string, cricket::Candidate> pending_; // signalling thread
    std::mutex dump_mutex_;
    std::unique_ptr<talk_base::FileStream> dump_files_[6];
    std::unique_ptr<talk_base::RtpDumpWriter> dumps_[6];
    std::string name_;
    bool pstn_ = false;
    // Which channels exist and are writable, for the senders' threads.
    std::mutex channels_mutex_;
    std::map<std::string, bool> writable_;
};
