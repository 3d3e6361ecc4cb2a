// The interfaces between a call and its media transport.
//
// A call (one peer) owns one JTransport (jtransport.h). It fills a JTransportPrm, makes the transport,
// gives it a notification receiver and a message sender, creates one channel per media stream
// ("audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp") with a packet receiver each, calls Connect,
// hands every signalling text of the peer to ReceiveMsg (in arrival order, also those that came before
// Connect), sends its packets with SendPkt, and at hang-up calls RemoveAllCallbacks before deleting the
// transport.
//
// Threads: SendPkt runs on the caller's (media) threads and never blocks on the network; the other
// operations may be called from any thread of the call and wait for the transport's signalling thread.
// Received packets, notifications and outgoing signalling texts arrive on the transport's own threads.
#pragma once

#include "voip/base/sigslot.h"
#include "voip/base/thread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talk_base {
class NetworkManager;
}

namespace cricket {
class Candidate;
class TransportChannel;
} // namespace cricket

// Signalling text from the peer (candidate messages).
class IReceiveMsg {
public:
    virtual ~IReceiveMsg() = default;
    virtual void ReceiveMsg(const std::string& msg) = 0;
};

// One packet out on the channel of a stream name: bytes accepted, or a negative value.
class ISendPkt {
public:
    virtual ~ISendPkt() = default;
    virtual int SendPkt(const char* data, unsigned long len, const std::string* name) = 0;
};

// Channel and transport notifications to the call; the codes are TransportNtf.
class IReceiveNtf {
public:
    virtual ~IReceiveNtf() = default;
    virtual void OnTransportNtf(int code, void* data) = 0;
};

// One received packet of channel `name`.
class IReceivePkt {
public:
    virtual ~IReceivePkt() = default;
    virtual void ReceivePkt(const char* data, unsigned long len, const std::string& name) = 0;
};

// One signalling text for the peer.
class ISendMsg {
public:
    virtual ~ISendMsg() = default;
    virtual void SendMsg(const std::string& peer, const std::string& text) = 0;
};

// Codes of IReceiveNtf::OnTransportNtf.
enum TransportNtf {
    kNtfChannelWritable = 0,   // data: the cricket::TransportChannel*; also a new route of a writable channel
    kNtfReplayReady = 1,       // no data
    kNtfChannelUnwritable = 2, // data: the cricket::TransportChannel*
    kNtfReplayEnded = 3,       // no data
    kNtfStreamStart = 4,       // data: StreamStartInfo*
    kNtfStreamEnd = 5,         // data: bool* (video)
};

struct StreamStartInfo {
    bool video;
    unsigned int timestamp;
};

// What the call tells its transport. The call owns it; the transports read it, and the front writes
// the options it read from the parameters file back into it.
struct JTransportPrm {
    struct ProxyInfo {
        int type = 0;        // 0 none, 1 HTTPS, 2 SOCKS5
        std::string address; // host:port
        std::string autoconfigUrl;
        bool autodetect = true;
        std::string bypassList;
        std::string username;
        std::string password; // never logged
    };

    JTransportPrm();

    std::string stunServer;   // host:port
    std::string relayServers; // "UDP:host:port;TCP:host:port|SSL:host:port": groups by "|", entries by ";"
    bool isInitiator = true;  // the calling side allocates relays, the called side reaches them
    std::vector<uint8_t> relayKey; // 16 bytes; the call gives its session's key
    int minPort = 0;
    int maxPort = 0; // the local port range, used when minPort <= maxPort
    int allocatorFlags = 0;
    bool isPstn = false; // a call to a phone number
    // Whether the peer's candidates may name loopback addresses: two apps on one machine, as in tests;
    // our own are then gathered on loopback only.
    bool allowLoopbackCandidates = false;
    ProxyInfo proxy;
    std::string clientName;
    int rtpDumpMode = -1; // -1 unset; 0 none; 1 write dumps; 2, 3, 4 replay dumps
    // Mode 2: [0] audio and [1] video to replay. Mode 1: audio [0] received, [1] handed to the
    // channel, [2] sent; video [3], [4], [5] likewise.
    std::string rtpFiles[6];
    std::string logPref; // local time at construction, "YYYY.MM.DD_hh.mm"
    std::string logPath = ".";
    int logMode = -1; // -1 unset; 1 write the audio and video logs

    // The networks to gather candidates on; the machine's own when null. Not owned.
    talk_base::NetworkManager* networks = nullptr;
};

// The media transport of one call, behind the front.
class IJTransport : public IReceiveMsg, public ISendPkt, public sigslot::has_slots {
public:
    ~IJTransport() override = default;
    // 1 when a channel was made, 0 when one of that name exists already (or cannot be made).
    virtual int CreateChannel(const std::string& name) = 0;
    virtual void DestroyChannel(const std::string& name) = 0;
    virtual void SetMsgSender(ISendMsg* sender) = 0;
    virtual void Connect() = 0;
    // Forgets the message sender; called before destruction.
    virtual void RemoveAllCallbacks() = 0;

    sigslot::signal<cricket::TransportChannel*> SignalWritableState;
    sigslot::signal<bool> SignalReady;
    sigslot::signal<const std::string&, const char*, unsigned long> SignalReadPacket;
    sigslot::signal<cricket::TransportChannel*, const cricket::Candidate&, const cricket::Candidate&>
        SignalRouteChange;
    sigslot::signal<bool> SignalStreamEnd;
    sigslot::signal<bool, unsigned int> SignalStreamStart;
};
