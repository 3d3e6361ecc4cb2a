// The engine's side of one call with one peer: a voice and a video channel in the media engines, whose
// packets go out through this call into its media transport (four channels "audio_rtp", "audio_rtcp",
// "video_rtp", "video_rtcp"), the JSON signalling with the peer (its description, codec offers and the
// transport's candidates), the choice of send codecs and the state of each incoming stream (1 not
// connected, 2 UDP, 3 TCP, 4 relayed). BaseCall holds the media side, JCall the transport and the
// signalling.
//
// Threads: the app's operations arrive through the session on the app's call queue; packets to send on
// the media engines' threads; packets, notifications and candidate texts from the transport's threads;
// timed work (flushing the signalling, stream states, the peer's description) runs as messages on the
// engine's worker thread. Locks are taken in the order session, call, transport; the signalling, the
// pending text and the channel records have leaf locks of their own.
#pragma once

#include "voip/base/thread.h"
#include "voip/callsignalling.h"
#include "voip/transport/ijtransport.h"
#include "voip/voiceengine/voiceengine.h"
#include "voip/voipcall.h"

#include <json/value.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class JTransport;

namespace cricket {
class Candidate;
class TransportChannel;
} // namespace cricket

namespace voip {

class VoIPimpl;
class JCall;

// How a peer call reports to its session.
class IJCall_Observer {
public:
    virtual void OnCallStateChanged(JCall* call, int state) = 0;
    virtual void OnIncomingStreamStateChanged(JCall* call, int audio, int video) = 0;
    virtual void OnPeerInfo(JCall* call, const PeerInfo& info) = 0;
    virtual int OnSendTransportMsgToPeer(JCall* call, const char* text) = 0;
    virtual void OnAppDataRTCP(unsigned char subType, unsigned int name, const void* data,
                               unsigned int length) = 0;

protected:
    virtual ~IJCall_Observer() = default;
};

class BaseCall : public IExternalTransport {
public:
    BaseCall(VoIPimpl& engine, int kind);
    ~BaseCall() override;

    void SetObserver(IJCall_Observer* observer) { observer_ = observer; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& name() const { return name_; }
    int kind() const { return kind_; }
    int state() const { return state_; }
    // The voice engine's channel of this call, -1 when none.
    int voiceChannel() const { return voiceChannel_; }

    int Start(bool isCaller);
    int HangUp();
    virtual int EnableOutgoingVoice(bool enable);
    virtual int EnableOutgoingVideo(bool enable);
    bool IsOutgoingVoiceEnabled();
    bool IsOutgoingVideoEnabled();
    int RegisterLocalPreviewRender(IVoIP_VideoRender* render);
    int RegisterRemoteRender(IVoIP_VideoRender* render);
    int SendAppDataRTCP(unsigned char subType, unsigned int name, const void* data, unsigned int length);
    int SendOobDTMF(int event, unsigned char payloadType);
    int PlayDTMFTone(int event, int lengthMs, int attenuationDb);
    // Stops the media and the transport; ReleaseMedia also forgets the renderers (the session's removal).
    void StopMedia();
    void ReleaseMedia();

protected:
    virtual void w_ConfigureVoiceChannel() = 0;
    virtual void w_ConfigureVideoChannel() = 0;
    virtual int StartTransport(bool isCaller) = 0;
    virtual void StopTransport() = 0;
    void AbortStart();
    // One line on standard output: "<what> at <where>".
    static void report(const char* what, const char* where);

    std::recursive_mutex callLock_;
    VoIPimpl& engine_;
    const int kind_;
    std::string name_;
    std::atomic<int> state_{kCallMade};
    bool audio_ = true;
    bool video_ = true;
    std::atomic<int> voiceChannel_{-1};
    std::atomic<int> videoChannel_{-1};
    std::atomic<IJCall_Observer*> observer_{nullptr};
    vie::ExternalRenderer* localPreview_ = nullptr;
    std::map<vie::ExternalRenderer*, bool> remoteRenderers_;
    // Read by the signalling's threads for the state word without the call lock.
    std::atomic<bool> outgoingVoice_{false};
    std::atomic<bool> outgoingVideo_{false};
};

class JCall final : public BaseCall,
                    public IReceiveNtf,
                    public IReceivePkt,
                    public ISendMsg,
                    public talk_base::MessageHandler,
                    public sigslot::has_slots {
public:
    // The worker's messages of a call.
    enum Message : uint32_t {
        kFlush = 1,
        kStreamStates = 2,
        kPeerInfo = 3,
        kStateChange = 4,
        kInfo = 5,
        kRtcpAppData = 6,
        kSendLater = 7,
        kRouteBack = 8,
    };
    static constexpr int kFlushDelayMs = 200;
    static constexpr int kStreamStateDelayMs = 300;
    static constexpr int kInfoIntervalMs = 30000;

    JCall(VoIPimpl& engine, int kind);
    ~JCall() override;

    int ConfigureSTUN(const char* server);
    int ConfigureRelay(const char* relays, bool isInitiator, const unsigned char* key);
    int ConfigureProxy(int type, const char* address, const char* user, const char* password);
    void OnTransportMsgReceived(const char* text);
    int GetIncomingStreamState(int& audio, int& video);

    int EnableOutgoingVoice(bool enable) override;
    int EnableOutgoingVideo(bool enable) override;

    // What the call sends with now (tests and the call's statistics).
    voe::CodecInst sendCodec();
    VideoSettings videoSettings();
    // The signalling names this side offers, in order of preference.
    const std::vector<std::string>& voiceOffer() const { return voiceOffer_; }
    const std::vector<std::string>& videoOffer() const { return videoOffer_; }

    // IExternalTransport
    bool SendPacket(int kind, int channel, const void* data, int length) override;
    void OnRtcpAppData(int kind, int channel, unsigned char subType, unsigned int name, const void* data,
                       unsigned int length) override;
    // IReceiveNtf, IReceivePkt, ISendMsg: the transport's threads.
    void OnTransportNtf(int code, void* data) override;
    void ReceivePkt(const char* data, unsigned long len, const std::string& name) override;
    void SendMsg(const std::string& peer, const std::string& text) override;

private:
    struct ChannelRecord {
        bool created = false;
        bool ready = false;
        int route = kStreamUdp;
    };
    enum ChannelIndex { kAudioRtp = 0, kAudioRtcp = 1, kVideoRtp = 2, kVideoRtcp = 3 };
    static int channelIndex(const std::string& name);

    void w_ConfigureVoiceChannel() override;
    void w_ConfigureVideoChannel() override;
    int StartTransport(bool isCaller) override;
    void StopTransport() override;
    void OnMessage(talk_base::Message* msg) override;

    void flush();
    void resumeSending();
    void queueInfo();
    void updateStreamStates();
    void reportPeerInfo();
    Json::Value infoSections();
    int stateWord();
    void processInfoSections(const Json::Value& root);
    void processCandidates(const Json::Value& root, const std::string& text);
    std::optional<voe::CodecInst> findVoiceCodec(const std::string& signallingName);
    void onRouteChange(cricket::TransportChannel* channel, const cricket::Candidate& local,
                       const cricket::Candidate& remote);
    void sendNow(const std::string& name, const char* data, unsigned long length);
    void post(uint32_t id, int delayMs = 0, talk_base::MessageData* data = nullptr);
    void repost(uint32_t id, int delayMs);

    JTransportPrm transportPrm_;
    const bool transportStats_ = false;
    std::recursive_mutex transportLock_;
    std::atomic<bool> holdBack_{false};
    std::unique_ptr<JTransport> transport_;
    std::deque<std::string> receivedQueue_;

    std::mutex pendingLock_;
    Json::Value pending_;

    std::mutex channelsLock_;
    ChannelRecord channels_[4];

    // Under callLock_.
    int audioStreamState_ = kStreamNothing;
    int videoStreamState_ = kStreamNothing;
    int audioRoute_ = kStreamNotConnected;
    int videoRoute_ = kStreamNotConnected;
    // Whether each medium has had a route in this call (sending stopped since its route was lost).
    bool audioRouted_ = false;
    bool videoRouted_ = false;
    voe::CodecInst sendCodec_;

    std::mutex signallingLock_;
    CallSignalling signalling_;

    std::vector<std::string> voiceOffer_;
    std::vector<std::string> videoOffer_;
};

// An RTCP application packet from the peer, on its way to the worker.
struct msgRtcpAppData : talk_base::MessageData {
    unsigned char subType = 0;
    unsigned int name = 0;
    std::vector<uint8_t> data;
    unsigned int length = 0;
};

} // namespace voip
