// One call session: the peers of a call by name, each a JCall. Every operation of the app takes the
// session lock, finds the named peer and forwards to it; the peers' events go to the one observer the
// app registered, with the peer's name. A peer is removed, and deleted, on the engine's worker thread.
// Operations run on the app's call queue; events arrive on the worker.
#pragma once

#include "voip/base/thread.h"
#include "voip/jcall.h"
#include "voip/voipcall.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace voip {

class VoIPimpl;

class TSession final : public VoIP_Call, public talk_base::MessageHandler, public IJCall_Observer {
public:
    TSession(VoIPimpl& engine, const char* name);
    ~TSession() override;

    const std::string& name() const { return name_; }
    // Null for a null or unknown name; the caller holds the session lock (or knows the peer stays).
    JCall* getPeerByName(const char* peer);

    int RegisterObserver(IVoIP_Call_Observer* observer) override;
    int PeerAdd(const char* peer, int kind) override;
    void PeerRemove(const char* peer) override;
    int ConfigureSTUN(const char* peer, const char* server) override;
    int ConfigureRelay(const char* peer, const char* relays, bool isInitiator,
                       const unsigned char* key) override;
    int ConfigureProxy(const char* peer, int type, const char* address, const char* user,
                       const char* password) override;
    void OnTransportMsgReceived(const char* peer, const char* text) override;
    int GetState(const char* peer) override;
    int Start(const char* peer, bool isCaller) override;
    int HangUp(const char* peer) override;
    int GetIncomingStreamState(const char* peer, int& audio, int& video) override;
    int EnableOutgoingVoice(const char* peer, bool enable) override;
    bool IsOutgoingVoiceEnabled(const char* peer) override;
    int EnableOutgoingVideo(const char* peer, bool enable) override;
    bool IsOutgoingVideoEnabled(const char* peer) override;
    int RegisterLocalPreviewRender(const char* peer, IVoIP_VideoRender* render) override;
    int RegisterRemoteRender(const char* peer, IVoIP_VideoRender* render) override;
    int SendAppDataRTCP(const char* peer, unsigned char subType, unsigned int name, const void* data,
                        unsigned int length) override;
    int SendOobDTMF(const char* peer, int event, unsigned char payloadType) override;
    int PlayDTMFTone(const char* peer, int event, int lengthMs, int attenuationDb) override;
    int StartRecordingToIntermediateFile(const char* peer, const char* file, bool, bool) override;
    void StopRecordingToIntermediateFile(const char* peer) override;
    bool IsRecordingToIntermediateFile(const char* peer) override;
    int StartPlayoutPCM(const char* peer, const char* file) override;
    int StartPlayoutPCM(const char* peer, int format, const void* data, unsigned int length) override;
    int StopPlayoutPCM(const char* peer) override;
    bool IsPlayingPCM(const char* peer) override;
    int StartRecordingPCM(const char* peer, const char* file) override;
    int StartRecordingPCM(const char* peer, int format, void* buffer, unsigned int size) override;
    int StopRecordingPCM(const char* peer) override;
    bool IsRecordingPCM(const char* peer) override;

private:
    void OnMessage(talk_base::Message* msg) override;
    void OnCallStateChanged(JCall* call, int state) override;
    void OnIncomingStreamStateChanged(JCall* call, int audio, int video) override;
    void OnPeerInfo(JCall* call, const PeerInfo& info) override;
    int OnSendTransportMsgToPeer(JCall* call, const char* text) override;
    void OnAppDataRTCP(unsigned char subType, unsigned int name, const void* data,
                       unsigned int length) override;

    // The peer's name, or nothing when the call is no longer a peer of this session.
    std::optional<std::string> nameOf(JCall* call);
    // Runs `op` on the named peer under the session lock; `absent` for an unknown one.
    template <class R, class Op>
    R lookup(const char* peer, R absent, Op op);
    void removeLocked(const std::string& peer);

    std::recursive_mutex sessionLock_;
    std::atomic<IVoIP_Call_Observer*> observer_{nullptr};
    // The map changes under both locks; the events (on the worker) read it under peersLock_ only, which
    // is never held while waiting for the worker.
    std::mutex peersLock_;
    std::map<std::string, JCall*> peers_;
    VoIPimpl& engine_;
    std::string name_;
};

} // namespace voip
