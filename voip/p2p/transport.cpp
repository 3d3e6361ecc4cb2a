/*
 * Runs a set of named channels across two threads: channels are made, driven and destroyed on the
 * worker thread, while their events go out as the transport's signals on the signaling thread.
 * Public calls cross over by Invoke, which waits, or by Post; channel events come back as messages
 * that OnMessage handles. mutex_ guards channels_ and ready_candidates_, which both threads use.
 * It is released before a channel is driven or a listener called, since either may come back for
 * it; only state queries run under it.
 */
#include "voip/p2p/transport.h"

#include "voip/p2p/p2ptransportchannel.h"
#include "voip/p2p/portallocator.h"

#include "voip/base/logging.h"

#include <algorithm>
#include <memory>

namespace cricket {

namespace {

enum : uint32_t {
    MSG_CREATECHANNEL = 1,
    MSG_DESTROYCHANNEL = 2,
    MSG_DESTROYALLCHANNELS = 3,
    MSG_CONNECTCHANNELS = 4,
    MSG_RESETCHANNELS = 5,
    MSG_ONSIGNALINGREADY = 6,
    MSG_ONREMOTECANDIDATE = 7,
    MSG_READSTATE = 8,
    MSG_WRITESTATE = 9,
    MSG_REQUESTSIGNALING = 10,
    MSG_CANDIDATEREADY = 11,
    MSG_ROUTECHANGE = 12,
    MSG_CONNECTING = 13,
};

struct ChannelParams : talk_base::MessageData {
    std::string name;
    std::string session_type;
    TransportChannelImpl* channel = nullptr;
    std::unique_ptr<Candidate> candidate;
};

struct ChannelParams2 : talk_base::MessageData {
    std::string name;
    std::string session_type;
    TransportChannel* channel = nullptr;
    std::unique_ptr<Candidate> local;
    std::unique_ptr<Candidate> remote;
};

} // namespace

Transport::Transport(talk_base::Thread* signalingThread, talk_base::Thread* workerThread,
                     PortAllocator* allocator)
    : signaling_thread_(signalingThread), worker_thread_(workerThread), allocator_(allocator) {}

Transport::~Transport() {
    signaling_thread_->Clear(this);
    worker_thread_->Clear(this);
}

TransportChannelImpl* Transport::CreateChannel(const std::string& name, const std::string& sessionType) {
    TransportChannelImpl* result = nullptr;
    worker_thread_->Invoke([&] { result = CreateChannel_w(name, sessionType); });
    return result;
}

TransportChannelImpl* Transport::CreateChannel_w(const std::string& name, const std::string& sessionType) {
    TransportChannelImpl* channel = CreateTransportChannel(name, sessionType);
    channel->SignalReadableState.connect(this, &Transport::OnChannelReadableState);
    channel->SignalWritableState.connect(this, &Transport::OnChannelWritableState);
    channel->SignalRequestSignaling.connect(this, &Transport::OnChannelRequestSignaling);
    channel->SignalCandidateReady.connect(this, &Transport::OnChannelCandidateReady);
    channel->SignalRouteChange.connect(this, &Transport::OnChannelRouteChange);
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels_[name] = channel;
        count = channels_.size();
    }
    destroyed_ = false;
    // A channel added after ConnectChannels joins the running attempt at once. Only the first one
    // in an empty map announces connecting again, as DestroyChannel_w does when the last one goes.
    if (connect_requested_) {
        channel->Connect();
        if (count == 1)
            signaling_thread_->Post(this, MSG_CONNECTING);
    }
    return channel;
}

TransportChannelImpl* Transport::GetChannel(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(name);
    return it == channels_.end() ? nullptr : it->second;
}

void Transport::DestroyChannel(const std::string& name) {
    worker_thread_->Invoke([&] { DestroyChannel_w(name); });
}

void Transport::DestroyChannel_w(const std::string& name) {
    TransportChannelImpl* channel = nullptr;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = channels_.find(name);
        if (it == channels_.end())
            return;
        channel = it->second;
        // Taken out of the map before it is destroyed, so the signaling thread can no longer find
        // it through GetChannel or a recompute.
        channels_.erase(it);
        empty = channels_.empty();
    }
    if (connect_requested_ && empty)
        signaling_thread_->Post(this, MSG_CONNECTING);
    // The channel that goes may have been the only writable one, so the total is worked out again.
    signaling_thread_->Post(this, MSG_WRITESTATE);
    DestroyTransportChannel(channel);
}

void Transport::DestroyAllChannels() {
    worker_thread_->Invoke([&] { DestroyAllChannels_w(); });
    destroyed_ = true;
}

void Transport::DestroyAllChannels_w() {
    std::map<std::string, TransportChannelImpl*> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the shared map in one step under the lock; the destruction then runs
        // without it.
        channels.swap(channels_);
        ready_candidates_.clear();
    }
    for (auto& [name, channel] : channels)
        DestroyTransportChannel(channel);
    // Cleared after the channels are destroyed, so anything they posted on the way down is dropped
    // too.
    signaling_thread_->Clear(this);
    worker_thread_->Clear(this);
    destroyed_ = true;
}

void Transport::ConnectChannels() {
    worker_thread_->Invoke([&] { ConnectChannels_w(); });
}

void Transport::ConnectChannels_w() {
    std::map<std::string, TransportChannelImpl*> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy, because Connect runs without the lock: a candidate signalled from within it
        // makes OnChannelCandidateReady take mutex_, which is not recursive.
        channels = channels_;
    }
    // With no channels the request is not remembered, so ConnectChannels has to be called again
    // once there is one.
    if (connect_requested_ || channels.empty())
        return;
    // Set before Connect, so candidates gathered during it are announced. The message posted next
    // flushes those gathered earlier, which OnChannelCandidateReady only stored.
    connect_requested_ = true;
    signaling_thread_->Post(this, MSG_CANDIDATEREADY);
    for (auto& [name, channel] : channels)
        channel->Connect();
    signaling_thread_->Post(this, MSG_CONNECTING);
}

void Transport::ResetChannels() {
    worker_thread_->Post(this, MSG_RESETCHANNELS);
}

void Transport::ResetChannels_w() {
    // With the flag down, new candidates are stored until the next ConnectChannels; those stored
    // before the reset are dropped below.
    connect_requested_ = false;
    std::map<std::string, TransportChannelImpl*> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_candidates_.clear();
        channels = channels_;
    }
    for (auto& [name, channel] : channels)
        channel->Reset();
}

void Transport::OnSignalingReady() {
    if (destroyed_)
        return;
    worker_thread_->Post(this, MSG_ONSIGNALINGREADY);
    OnTransportSignalingReady();
}

// Screens candidates before the worker thread sees them: the channel must exist, the candidate
// must pass VerifyCandidate, and a new place must fit both bounds. A refused one is skipped and
// the rest go on.
void Transport::OnRemoteCandidates(const std::vector<Candidate>& candidates) {
    for (const Candidate& c : candidates) {
        if (destroyed_ || !GetChannel(c.name()))
            continue;
        std::string why;
        if (!VerifyCandidate(c, &why)) {
            TLOG(LS_WARNING) << "remote candidate of \"" << c.name() << "\" refused: " << why;
            continue;
        }
        // The bound is on the places checks go to: a candidate named again (a later generation, other
        // credentials) at a place the channel has taken counts once.
        const bool known = std::any_of(remote_taken_.begin(), remote_taken_.end(), [&](const Candidate& t) {
            return t.name() == c.name() && t.protocol() == c.protocol() && t.type() == c.type() &&
                   t.address() == c.address();
        });
        // A known place skips the bounds, so its updates still pass once the limits are reached.
        // If a channel has taken places A and B, a second A leaves its count at 2, while C makes
        // it 3.
        if (!known) {
            const auto onChannel =
                size_t(std::count_if(remote_taken_.begin(), remote_taken_.end(),
                                     [&](const Candidate& t) { return t.name() == c.name(); }));
            if (remote_taken_.size() >= kMaxRemoteCandidates || onChannel >= kMaxRemoteCandidatesPerChannel) {
                if (!bound_logged_)
                    TLOG(LS_WARNING) << "remote candidates refused from now on: a call takes "
                                     << kMaxRemoteCandidatesPerChannel << " a channel and "
                                     << kMaxRemoteCandidates << " in all";
                bound_logged_ = true;
                continue;
            }
            remote_taken_.push_back(c);
        }
        auto* params = new ChannelParams;
        params->name = c.name();
        params->candidate = std::make_unique<Candidate>(c);
        worker_thread_->Post(this, MSG_ONREMOTECANDIDATE, params);
    }
}

void Transport::OnRemoteCandidate_w(const Candidate& candidate) {
    // Looked up again by name, because the channel may have been destroyed between the post and
    // this call. Channels are destroyed on this same thread, so the pointer holds through
    // OnCandidate.
    if (TransportChannelImpl* channel = GetChannel(candidate.name()))
        channel->OnCandidate(candidate);
}

bool Transport::VerifyCandidate(const Candidate& candidate, std::string* error) {
    // Without an allocator there are no own addresses to derive the reachable scopes from.
    const std::vector<uint32_t> own = allocator_ ? allocator_->OwnAddresses() : std::vector<uint32_t>{};
    return IsAcceptableRemoteCandidate(candidate, ReachableScopesOf(own, allow_loopback_), error);
}

void Transport::OnChannelReadableState(TransportChannel*) {
    signaling_thread_->Post(this, MSG_READSTATE);
}

void Transport::OnChannelWritableState(TransportChannel*) {
    signaling_thread_->Post(this, MSG_WRITESTATE);
}

void Transport::OnChannelRequestSignaling(TransportChannelImpl*) {
    signaling_thread_->Post(this, MSG_REQUESTSIGNALING);
}

void Transport::OnChannelCandidateReady(TransportChannelImpl*, const Candidate& candidate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_candidates_.push_back(candidate);
    }
    if (connect_requested_)
        signaling_thread_->Post(this, MSG_CANDIDATEREADY);
}

void Transport::OnChannelRouteChange(TransportChannel* channel, const Candidate& local,
                                     const Candidate& remote) {
    auto* params = new ChannelParams2;
    params->name = remote.name();
    params->channel = channel;
    // Copies, since the message is handled later on the other thread, when the references may have
    // gone.
    params->local = std::make_unique<Candidate>(local);
    params->remote = std::make_unique<Candidate>(remote);
    signaling_thread_->Post(this, MSG_ROUTECHANGE, params);
}

// The transport is readable while at least one channel is. Each message reads the present state,
// so a channel that turns readable and back before the first is handled causes no signal: both
// find false, equal to readable_.
void Transport::RecomputeReadable() {
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [name, channel] : channels_)
            any = any || channel->readable();
    }
    if (any != readable_) {
        readable_ = any;
        SignalReadableState(this);
    }
}

void Transport::RecomputeWritable() {
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [name, channel] : channels_)
            any = any || channel->writable();
    }
    if (any != writable_) {
        writable_ = any;
        // Raised after the lock is released, so a listener may call GetChannel.
        SignalWritableState(this);
    }
}

// Serves both threads: resets, signaling-ready and remote candidates arrive on the worker thread,
// the other cases on the signaling thread.
void Transport::OnMessage(talk_base::Message* msg) {
    switch (msg->message_id) {
    case MSG_RESETCHANNELS:
        ResetChannels_w();
        break;
    case MSG_ONSIGNALINGREADY: {
        std::map<std::string, TransportChannelImpl*> channels;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channels = channels_;
        }
        for (auto& [name, channel] : channels)
            channel->OnSignalingReady();
        break;
    }
    case MSG_ONREMOTECANDIDATE:
        OnRemoteCandidate_w(*static_cast<ChannelParams*>(msg->pdata)->candidate);
        break;
    case MSG_READSTATE:
        RecomputeReadable();
        break;
    case MSG_WRITESTATE:
        RecomputeWritable();
        break;
    case MSG_REQUESTSIGNALING:
        SignalRequestSignaling(this);
        break;
    case MSG_CANDIDATEREADY: {
        std::vector<Candidate> candidates;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Takes the whole batch. Three candidates stored before the first message runs give
            // one signal with all three, and the other two messages find the list empty.
            candidates.swap(ready_candidates_);
        }
        if (!candidates.empty())
            SignalCandidatesReady(this, candidates);
        break;
    }
    case MSG_ROUTECHANGE: {
        auto* params = static_cast<ChannelParams2*>(msg->pdata);
        SignalRouteChange(this, params->name, *params->local, *params->remote);
        break;
    }
    case MSG_CONNECTING:
        SignalConnecting(this);
        break;
    default:
        break;
    }
}

P2PTransport::P2PTransport(talk_base::Thread* signalingThread, talk_base::Thread* workerThread,
                           PortAllocator* allocator)
    : Transport(signalingThread, workerThread, allocator) {}

P2PTransport::~P2PTransport() {
    // Must happen here and not in ~Transport: once this destructor has finished, a virtual call no
    // longer reaches this class's DestroyTransportChannel.
    DestroyAllChannels();
}

// Called from CreateChannel_w, hence on the worker thread, where DestroyTransportChannel later
// deletes the channel.
TransportChannelImpl* P2PTransport::CreateTransportChannel(const std::string& name,
                                                           const std::string& sessionType) {
    return new P2PTransportChannel(name, sessionType, this, port_allocator());
}

void P2PTransport::DestroyTransportChannel(TransportChannelImpl* channel) {
    delete channel;
}

} // namespace cricket
