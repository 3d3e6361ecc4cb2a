// The transport of one call: its P2P channels by name, on two threads. Creating, destroying and
// connecting channels are synchronous calls from the signalling thread onto the worker thread, where
// the channels run; their results come back to the signalling thread as posted messages and are raised
// there as the transport's signals. The lock guards only the channel map and the candidates waiting to
// be handed up.
#pragma once

#include "voip/base/sigslot.h"
#include "voip/base/thread.h"
#include "voip/p2p/candidate.h"
#include "voip/p2p/transportchannel.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace cricket {

class PortAllocator;

class Transport : public talk_base::MessageHandler, public sigslot::has_slots {
public:
    Transport(talk_base::Thread* signalingThread, talk_base::Thread* workerThread, PortAllocator* allocator);
    ~Transport() override;

    talk_base::Thread* signaling_thread() const { return signaling_thread_; }
    talk_base::Thread* worker_thread() const { return worker_thread_; }
    PortAllocator* port_allocator() const { return allocator_; }
    bool readable() const { return readable_; }
    bool writable() const { return writable_; }
    bool connect_requested() const { return connect_requested_; }

    // All of these are called on the signalling thread.
    TransportChannelImpl* CreateChannel(const std::string& name, const std::string& sessionType);
    TransportChannelImpl* GetChannel(const std::string& name);
    void DestroyChannel(const std::string& name);
    void DestroyAllChannels();
    void ConnectChannels();
    void ResetChannels();
    void OnSignalingReady();
    // Candidates for channels that do not exist are dropped, and so are those that VerifyCandidate
    // refuses (of a scope our own networks cannot reach, see IsAcceptableRemoteCandidate) and, once a
    // channel has kMaxRemoteCandidatesPerChannel or the call kMaxRemoteCandidates, any new one.
    void OnRemoteCandidates(const std::vector<Candidate>& candidates);
    // Whether the peer's candidates name loopback addresses, and only those (off unless set before the
    // texts): both ends of the call run on this machine.
    void SetLoopbackCandidatesAllowed(bool allowed) { allow_loopback_ = allowed; }

    void OnMessage(talk_base::Message* msg) override;
    virtual bool VerifyCandidate(const Candidate& candidate, std::string* error);
    virtual void OnTransportError() {}

    sigslot::signal<Transport*> SignalReadableState;
    sigslot::signal<Transport*> SignalWritableState;
    sigslot::signal<Transport*> SignalConnecting;
    sigslot::signal<Transport*> SignalRequestSignaling;
    sigslot::signal<Transport*, const std::vector<Candidate>&> SignalCandidatesReady;
    // (transport, channel name, local candidate, remote candidate)
    sigslot::signal<Transport*, const std::string&, const Candidate&, const Candidate&> SignalRouteChange;

protected:
    virtual TransportChannelImpl* CreateTransportChannel(const std::string& name,
                                                         const std::string& sessionType) = 0;
    virtual void DestroyTransportChannel(TransportChannelImpl* channel) = 0;
    virtual void OnTransportSignalingReady() {}

private:
    TransportChannelImpl* CreateChannel_w(const std::string& name, const std::string& sessionType);
    void DestroyChannel_w(const std::string& name);
    void DestroyAllChannels_w();
    void ConnectChannels_w();
    void ResetChannels_w();
    void OnRemoteCandidate_w(const Candidate& candidate);
    void OnChannelReadableState(TransportChannel* channel);
    void OnChannelWritableState(TransportChannel* channel);
    void OnChannelRequestSignaling(TransportChannelImpl* channel);
    void OnChannelCandidateReady(TransportChannelImpl* channel, const Candidate& candidate);
    void OnChannelRouteChange(TransportChannel* channel, const Candidate& local, const Candidate& remote);
    void RecomputeReadable();
    void RecomputeWritable();

    talk_base::Thread* signaling_thread_;
    talk_base::Thread* worker_thread_;
    PortAllocator* allocator_;
    std::atomic<bool> destroyed_{false};
    bool readable_ = false;
    bool writable_ = false;
    std::atomic<bool> connect_requested_{false};
    std::mutex mutex_;
    std::map<std::string, TransportChannelImpl*> channels_;
    std::vector<Candidate> ready_candidates_;
    // The peer's distinct candidates taken so far (signalling thread).
    std::vector<Candidate> remote_taken_;
    bool bound_logged_ = false;
    std::atomic<bool> allow_loopback_{false};
};

class P2PTransport : public Transport {
public:
    P2PTransport(talk_base::Thread* signalingThread, talk_base::Thread* workerThread,
                 PortAllocator* allocator);
    ~P2PTransport() override;

protected:
    TransportChannelImpl* CreateTransportChannel(const std::string& name,
                                                 const std::string& sessionType) override;
    void DestroyTransportChannel(TransportChannelImpl* channel) override;
};

} // namespace cricket
