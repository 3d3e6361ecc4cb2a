// A named channel of a call's transport (one per media stream: "audio_rtp", "audio_rtcp", "video_rtp",
// "video_rtcp"): it sends packets over its best route and raises its packets, its readable and
// writable state and its route changes. A channel lives on the transport's worker thread; its
// readable and writable flags may be read from any thread.
#pragma once

#include "voip/base/asyncpacketsocket.h"
#include "voip/base/sigslot.h"
#include "voip/p2p/candidate.h"

#include <atomic>
#include <string>

namespace cricket {

class Transport;
class P2PTransportChannel;

class TransportChannel : public sigslot::has_slots {
public:
    TransportChannel(const std::string& name, const std::string& sessionType)
        : name_(name), session_type_(sessionType) {}
    ~TransportChannel() override = default;

    const std::string& name() const { return name_; }
    const std::string& session_type() const { return session_type_; }
    bool readable() const { return readable_.load(); }
    bool writable() const { return writable_.load(); }

    // Bytes sent, or -1 with GetError() set (kErrorWouldBlock while there is no route).
    virtual int SendPacket(const char* data, size_t len) = 0;
    virtual int SetOption(talk_base::Socket::Option opt, int value) = 0;
    virtual int GetError() = 0;
    virtual P2PTransportChannel* GetP2PChannel() { return nullptr; }
    virtual Transport* GetTransport() = 0;

    sigslot::signal<TransportChannel*> SignalReadableState;
    sigslot::signal<TransportChannel*> SignalWritableState;
    sigslot::signal<TransportChannel*, const char*, size_t> SignalReadPacket;
    // (channel, local candidate, remote candidate) of the new best route.
    sigslot::signal<TransportChannel*, const Candidate&, const Candidate&> SignalRouteChange;

protected:
    void set_readable(bool readable) {
        if (readable_.exchange(readable) != readable)
            SignalReadableState(this);
    }
    void set_writable(bool writable) {
        if (writable_.exchange(writable) != writable)
            SignalWritableState(this);
    }

private:
    std::string name_;
    std::string session_type_;
    std::atomic<bool> readable_{false};
    std::atomic<bool> writable_{false};
};

// What the transport drives on each channel.
class TransportChannelImpl : public TransportChannel {
public:
    using TransportChannel::TransportChannel;
    virtual void Connect() = 0;
    virtual void Reset() = 0;
    virtual void OnSignalingReady() = 0;
    virtual void OnCandidate(const Candidate& candidate) = 0;

    sigslot::signal<TransportChannelImpl*> SignalRequestSignaling;
    sigslot::signal<TransportChannelImpl*, const Candidate&> SignalCandidateReady;
};

} // namespace cricket
