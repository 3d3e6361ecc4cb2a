// A call session as the app holds it: made by voip::VoIP::CreateCall, it keeps the call's peers by name
// and forwards every operation to the named peer; the peers' events reach the one observer the app
// registers. Operations run on the app's call queue; events arrive on the engine's worker thread.
#pragma once

#include "voip/videoengine/videoengine.h"
#include "voip/voipresult.h"

namespace voip {

// The kind of a peer.
enum CallType : int {
    kVoiceCall = 0, // voice with video offered, full signalling
    kPhoneCall = 1, // G.729 to a phone gateway over the fixed phone-relay candidates, no signalling
    kLocalCall = 2, // the media channels only: no transport, nothing sent
};

enum CallState : int {
    kCallMade = 0,
    kCallStarted = 1,
    kCallHungUp = 3,
    kCallStartFailed = -1,
};

// The route of a peer's incoming medium.
enum StreamState : int {
    kStreamNothing = 0,      // not started, or the peer does not send this medium
    kStreamNotConnected = 1, // the channel has no writable route
    kStreamUdp = 2,          // connected directly over UDP
    kStreamOther = 3,        // connected directly over TCP
    kStreamRelayed = 4,      // connected through a relay
};

// 1 and 2 are HTTPS proxies, 3 and 4 SOCKS5; anything else none.
enum ProxyType : int {
    kProxyNone = 0,
    kProxyHttps = 1,
    kProxyHttpsAuth = 2,
    kProxySocks5 = 3,
    kProxySocks5Auth = 4
};

// The peer's description.
struct PeerInfo {
    char uaVersion[256] = {};
    char voipVersion[256] = {};
    int caps = 0;
};

// A video sink the app hands to the render registrations.
class IVoIP_VideoRender : public vie::ExternalRenderer {};

class VoIP_Call;

class IVoIP_Call_Observer {
public:
    // Never raised by this engine.
    virtual void OnCallStateChanged(VoIP_Call*, const char* /*peer*/, int /*state*/) {}
    virtual void OnIncomingStreamStateChanged(VoIP_Call* call, const char* peer, int audio, int video) = 0;
    virtual void OnPeerInfo(VoIP_Call* call, const char* peer, const PeerInfo& info) = 0;
    // 1 when the text was taken; anything else makes the peer offer it again 200 ms later.
    virtual int OnSendTransportMsgToPeer(VoIP_Call* call, const char* peer, const char* text) = 0;
    virtual void OnAppDataRTCP(VoIP_Call*, unsigned char /*subType*/, unsigned int /*name*/, const void*,
                               unsigned int /*length*/) {}
    // Never raised by this engine.
    virtual void OnRecordProgress(const char*, unsigned long, int) {}

protected:
    virtual ~IVoIP_Call_Observer() = default;
};

class VoIP_Call {
public:
    virtual ~VoIP_Call() = default;
    virtual int RegisterObserver(IVoIP_Call_Observer* observer) = 0;
    // -1 for a null name or one already present.
    virtual int PeerAdd(const char* peer, int kind) = 0;
    virtual void PeerRemove(const char* peer) = 0;
    // The configuration comes before Start: afterwards it answers -4.
    virtual int ConfigureSTUN(const char* peer, const char* server) = 0;
    // relays: "UDP:host:port;TCP:host:port", groups by "|"; key: 16 bytes.
    virtual int ConfigureRelay(const char* peer, const char* relays, bool isInitiator,
                               const unsigned char* key) = 0;
    virtual int ConfigureProxy(const char* peer, int type, const char* address, const char* user,
                               const char* password) = 0;
    virtual void OnTransportMsgReceived(const char* peer, const char* text) = 0;
    // -1 for an unknown peer.
    virtual int GetState(const char* peer) = 0;
    virtual int Start(const char* peer, bool isCaller) = 0;
    virtual int HangUp(const char* peer) = 0;
    virtual int GetIncomingStreamState(const char* peer, int& audio, int& video) = 0;
    virtual int EnableOutgoingVoice(const char* peer, bool enable) = 0;
    virtual bool IsOutgoingVoiceEnabled(const char* peer) = 0;
    virtual int EnableOutgoingVideo(const char* peer, bool enable) = 0;
    virtual bool IsOutgoingVideoEnabled(const char* peer) = 0;
    virtual int RegisterLocalPreviewRender(const char* peer, IVoIP_VideoRender* render) = 0;
    virtual int RegisterRemoteRender(const char* peer, IVoIP_VideoRender* render) = 0;
    virtual int SendAppDataRTCP(const char* peer, unsigned char subType, unsigned int name, const void* data,
                                unsigned int length) = 0;
    virtual int SendOobDTMF(const char* peer, int event, unsigned char payloadType) = 0;
    virtual int PlayDTMFTone(const char* peer, int event, int lengthMs, int attenuationDb) = 0;
    // Recording and PCM playout are not offered: -3 for a known peer.
    virtual int StartRecordingToIntermediateFile(const char* peer, const char* file, bool, bool) = 0;
    virtual void StopRecordingToIntermediateFile(const char* peer) = 0;
    virtual bool IsRecordingToIntermediateFile(const char* peer) = 0;
    virtual int StartPlayoutPCM(const char* peer, const char* file) = 0;
    virtual int StartPlayoutPCM(const char* peer, int format, const void* data, unsigned int length) = 0;
    virtual int StopPlayoutPCM(const char* peer) = 0;
    virtual bool IsPlayingPCM(const char* peer) = 0;
    virtual int StartRecordingPCM(const char* peer, const char* file) = 0;
    virtual int StartRecordingPCM(const char* peer, int format, void* buffer, unsigned int size) = 0;
    virtual int StopRecordingPCM(const char* peer) = 0;
    virtual bool IsRecordingPCM(const char* peer) = 0;
};

} // namespace voip
