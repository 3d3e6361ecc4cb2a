/*
 * Carries signalling texts between two transports by posting them to a shared thread, which hands
 * them to the peer's ReceiveMsg. Callbacks from the transports store what they are told under the
 * side's mutex, and the query methods read under the same mutex, so a test can poll from its own
 * thread. Pair links both sides to the wire first, makes both transports before connecting either,
 * and stops the wire before it takes the transports down.
 */
#include "tests/voip/transportharness.h"

#include "voip/p2p/candidate.h"

namespace voiptest {

const char* const kStreams[4] = {"audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp"};

Side::Side(const std::string& name) : label(name) {
    networks.AddInterface("lo", kLoopback);
    params.networks = &networks;
    params.allowLoopbackCandidates = true;
    params.rtpDumpMode = 0;
    params.logMode = 0;
}

// The receivers are set before the channels exist and before Connect, so early notifications are
// recorded too. streams may be at most 4, the size of kStreams.
void Side::Make(bool collectStats, int streams) {
    transport = std::make_unique<JTransport>(std::string(), params, collectStats);
    transport->SetNtfReceiver(this);
    transport->inner()->SignalRouteChange.connect(this, [this](cricket::TransportChannel* channel,
                                                               const cricket::Candidate& local,
                                                               const cricket::Candidate& remote) {
        std::lock_guard<std::mutex> lock(mutex);
        // Both lists grow together under one lock, so equal indexes in routes and routeAddresses
        // describe the same change.
        routes[channel->name()].emplace_back(local.type(), remote.type());
        routeAddresses[channel->name()].push_back(local.address().ToString());
    });
    transport->SetMsgSender(this);
    for (int i = 0; i < streams; ++i)
        transport->CreateChannel(kStreams[i], this);
}

void Side::Start() {
    transport->Connect();
}

void Side::OnTransportNtf(int code, void* data) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string name;
    // data is treated as a channel for these two codes alone; other codes are stored with an empty
    // name. The name is copied, so no pointer is kept after the callback.
    if (code == kNtfChannelWritable || code == kNtfChannelUnwritable) {
        auto* channel = static_cast<cricket::TransportChannel*>(data);
        name = channel->name();
        writable[name] = code == kNtfChannelWritable;
    }
    notifications.emplace_back(code, name);
}

void Side::ReceivePkt(const char* data, unsigned long len, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    received[name].emplace_back(data, len);
}

void Side::SendMsg(const std::string&, const std::string& text) {
    {
        // The lock covers just the recording. A held text therefore still appears in textsSent,
        // though it is not passed on later.
        std::lock_guard<std::mutex> lock(mutex);
        textsSent.push_back(text);
    }
    if (holdTexts.load())
        return;
    Side* to = peer;
    // The text is copied into the task, which runs after this call has returned. A text that
    // arrives before the peer's transport is made is dropped.
    wire->PostTask([to, text] {
        if (to->transport)
            to->transport->ReceiveMsg(text);
    });
}

bool Side::AllWritable(int channels) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& [name, w] : writable)
        n += w;
    return n >= channels;
}

size_t Side::ReceivedOn(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    // operator[] adds an empty entry for an unknown channel and so gives 0; even this query writes
    // to the map and needs the lock.
    return received[channel].size();
}

int Side::RouteChangesOf(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    // Counts writable notifications, repeated ones included, and not the entries in routes.
    for (const auto& [code, name] : notifications)
        n += code == kNtfChannelWritable && name == channel;
    return n;
}

std::pair<std::string, std::string> Side::LastRoute(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = routes.find(channel);
    if (it == routes.end() || it->second.empty())
        return {};
    return it->second.back();
}

std::vector<std::string> Side::RouteAddresses(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex);
    return routeAddresses[channel];
}

bool Side::Send(const std::string& channel, const std::string& payload) {
    const bool rtcp = channel.find("rtcp") != std::string::npos;
    // Two header bytes make the payload pass as RTP version 2 with payload type 96, or as an RTCP
    // sender report (200). "hi" on audio_rtp becomes 4 bytes, and Send is true only if SendPkt
    // answers 4.
    const std::string packet = std::string("\x80", 1) + char(rtcp ? 200 : 96) + payload;
    return transport->SendPkt(packet.data(), packet.size(), &channel) == int(packet.size());
}

Pair::Pair() {
    wire.Start();
    a.peer = &b;
    b.peer = &a;
    a.wire = &wire;
    b.wire = &wire;
    // Must be set before Start, because Make hands params to the transport.
    b.params.isInitiator = false;
}

void Pair::Start(bool collectStats) {
    a.Make(collectStats);
    b.Make(collectStats);
    a.Start();
    b.Start();
}

Pair::~Pair() {
    // Tasks on the wire use both transports, so it stops first. The callbacks of both are then
    // removed before either transport is destroyed, so that teardown does not call into a Side.
    wire.Stop();
    for (Side* s : {&a, &b}) {
        if (s->transport)
            s->transport->RemoveAllCallbacks();
    }
    a.transport.reset();
    b.transport.reset();
}

} // namespace voiptest
