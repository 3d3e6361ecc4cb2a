/*
 * Owns the JCall peers of one session and carries traffic both ways between them and the app. App
 * calls go through lookup, which holds sessionLock_ while the operation runs on the named peer;
 * events come back from the peers, are mapped from JCall pointer to name by nameOf, and go on to
 * the registered observer. Where both locks are needed, sessionLock_ comes first, and peersLock_
 * is held just for the map access. Removal waits for the worker with sessionLock_ held, so the
 * event handlers here must do without that lock.
 */
#include "voip/tsession.h"

#include "voip/voipimpl.h"

namespace voip {

namespace {
constexpr uint32_t kRemovePeer = 0;
}

// A null name becomes an empty one, because a std::string must not be built from a null pointer.
TSession::TSession(VoIPimpl& engine, const char* name) : engine_(engine), name_(name ? name : "") {}

TSession::~TSession() {
    std::lock_guard g(sessionLock_);
    while (true) {
        std::string peer;
        {
            // This scope has to end before removeLocked runs: peersLock_ is not recursive, and
            // removeLocked takes it again.
            std::lock_guard p(peersLock_);
            if (peers_.empty())
                break;
            // A copy, because removeLocked erases the map node that owns this key.
            peer = peers_.begin()->first;
        }
        removeLocked(peer);
    }
    talk_base::Thread::ClearEverywhere(this);
}

// Takes peersLock_ itself, so the caller must not hold it already. The returned pointer stays
// valid after that lock is released only because removal needs sessionLock_.
JCall* TSession::getPeerByName(const char* peer) {
    if (!peer)
        return nullptr;
    std::lock_guard p(peersLock_);
    auto found = peers_.find(peer);
    return found == peers_.end() ? nullptr : found->second;
}

// The operation runs with sessionLock_ held but peersLock_ free: no other thread can remove the
// peer meanwhile, yet the worker can still find names for its events. R is deduced from `absent`,
// which is why callers write int(kFailed) to get an int result.
template <class R, class Op>
R TSession::lookup(const char* peer, R absent, Op op) {
    std::lock_guard g(sessionLock_);
    JCall* call = getPeerByName(peer);
    return call ? op(*call) : absent;
}

int TSession::RegisterObserver(IVoIP_Call_Observer* observer) {
    std::lock_guard g(sessionLock_);
    // Atomic, because the worker reads it without sessionLock_. Null is accepted and silences the
    // events.
    observer_ = observer;
    return kOk;
}

int TSession::PeerAdd(const char* peer, int kind) {
    std::lock_guard g(sessionLock_);
    // A duplicate name is refused and the existing call stays untouched; replacing the map entry
    // would lose the only owning pointer to it.
    if (!peer || getPeerByName(peer))
        return kFailed;
    auto* call = new JCall(engine_, kind);
    call->SetName(peer);
    // The observer is set before the call enters the map, so an event raised in between finds no
    // name in nameOf and is dropped.
    call->SetObserver(this);
    std::lock_guard p(peersLock_);
    peers_[peer] = call;
    return kOk;
}

void TSession::PeerRemove(const char* peer) {
    std::lock_guard g(sessionLock_);
    // The lookup also filters out a null name, which must not reach removeLocked's std::string
    // parameter.
    if (getPeerByName(peer))
        removeLocked(peer);
}

// Expects sessionLock_ to be held and peersLock_ to be free. The map entry outlives the call for a
// moment, but sessionLock_ keeps lookups away from it and nameOf only compares the pointer.
void TSession::removeLocked(const std::string& peer) {
    JCall* call = getPeerByName(peer.c_str());
    if (!call)
        return;
    // The media stop and the call goes away on the worker, where its timed work runs.
    if (talk_base::Thread* worker = engine_.worker(); worker && worker->IsRunning()) {
        // Send returns once OnMessage has run on the worker, so the call is gone afterwards.
        // Anything the worker does meanwhile must not wait for sessionLock_, which this thread
        // holds.
        worker->Send(this, kRemovePeer, new talk_base::TypedMessageData<JCall*>(call));
    } else {
        // With no running worker there is nobody to hand the call to, so the same two steps are
        // done on this thread.
        call->ReleaseMedia();
        delete call;
    }
    // Taken only now: had it been held across Send, an event raised while the media stop would
    // block in nameOf and the worker would never finish. Erasing last also lets such an event
    // still carry the peer's name.
    std::lock_guard p(peersLock_);
    peers_.erase(peer);
}

// Runs on the worker and takes over ownership of the call from removeLocked. The message id is not
// checked, since kRemovePeer is the one message this class sends.
void TSession::OnMessage(talk_base::Message* msg) {
    auto* data = static_cast<talk_base::TypedMessageData<JCall*>*>(msg->pdata);
    if (!data)
        return;
    JCall* call = data->data();
    // Media are released while the object is still whole, because this can raise events that pass
    // the call pointer back to the session.
    call->ReleaseMedia();
    delete call;
}

int TSession::ConfigureSTUN(const char* peer, const char* server) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.ConfigureSTUN(server); });
}

int TSession::ConfigureRelay(const char* peer, const char* relays, bool isInitiator,
                             const unsigned char* key) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.ConfigureRelay(relays, isInitiator, key); });
}

int TSession::ConfigureProxy(const char* peer, int type, const char* address, const char* user,
                             const char* password) {
    return lookup(peer, int(kFailed),
                  [&](JCall& c) { return c.ConfigureProxy(type, address, user, password); });
}

void TSession::OnTransportMsgReceived(const char* peer, const char* text) {
    // The dummy 0 is there because lookup has to return a value; text for an unknown peer is
    // silently dropped.
    lookup(peer, 0, [&](JCall& c) {
        c.OnTransportMsgReceived(text);
        return 0;
    });
}

int TSession::GetState(const char* peer) {
    // The answer is a call state, so an unknown peer yields the state kCallStartFailed instead of
    // the error kFailed.
    return lookup(peer, int(kCallStartFailed), [](JCall& c) { return c.state(); });
}

int TSession::Start(const char* peer, bool isCaller) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.Start(isCaller); });
}

int TSession::HangUp(const char* peer) {
    return lookup(peer, int(kFailed), [](JCall& c) { return c.HangUp(); });
}

int TSession::GetIncomingStreamState(const char* peer, int& audio, int& video) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.GetIncomingStreamState(audio, video); });
}

int TSession::EnableOutgoingVoice(const char* peer, bool enable) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.EnableOutgoingVoice(enable); });
}

bool TSession::IsOutgoingVoiceEnabled(const char* peer) {
    return lookup(peer, false, [](JCall& c) { return c.IsOutgoingVoiceEnabled(); });
}

int TSession::EnableOutgoingVideo(const char* peer, bool enable) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.EnableOutgoingVideo(enable); });
}

bool TSession::IsOutgoingVideoEnabled(const char* peer) {
    return lookup(peer, false, [](JCall& c) { return c.IsOutgoingVideoEnabled(); });
}

int TSession::RegisterLocalPreviewRender(const char* peer, IVoIP_VideoRender* render) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.RegisterLocalPreviewRender(render); });
}

int TSession::RegisterRemoteRender(const char* peer, IVoIP_VideoRender* render) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.RegisterRemoteRender(render); });
}

int TSession::SendAppDataRTCP(const char* peer, unsigned char subType, unsigned int name, const void* data,
                              unsigned int length) {
    return lookup(peer, int(kFailed),
                  [&](JCall& c) { return c.SendAppDataRTCP(subType, name, data, length); });
}

int TSession::SendOobDTMF(const char* peer, int event, unsigned char payloadType) {
    return lookup(peer, int(kFailed), [&](JCall& c) { return c.SendOobDTMF(event, payloadType); });
}

int TSession::PlayDTMFTone(const char* peer, int event, int lengthMs, int attenuationDb) {
    return lookup(peer, int(kFailed),
                  [&](JCall& c) { return c.PlayDTMFTone(event, lengthMs, attenuationDb); });
}

// Recording and PCM playout are not offered by this engine.
int TSession::StartRecordingToIntermediateFile(const char* peer, const char*, bool, bool) {
    // The lookup serves only to tell the errors apart: kAbsent for a peer that exists, kFailed for
    // one that does not. The other start and stop operations below that return int do the same.
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
void TSession::StopRecordingToIntermediateFile(const char*) {}
bool TSession::IsRecordingToIntermediateFile(const char*) {
    return false;
}
int TSession::StartPlayoutPCM(const char* peer, const char*) {
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
int TSession::StartPlayoutPCM(const char* peer, int, const void*, unsigned int) {
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
int TSession::StopPlayoutPCM(const char* peer) {
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
bool TSession::IsPlayingPCM(const char*) {
    return false;
}
int TSession::StartRecordingPCM(const char* peer, const char*) {
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
int TSession::StartRecordingPCM(const char* peer, int, void*, unsigned int) {
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
int TSession::StopRecordingPCM(const char* peer) {
    return lookup(peer, int(kFailed), [](JCall&) { return int(kAbsent); });
}
bool TSession::IsRecordingPCM(const char*) {
    return false;
}

// ---- Events of the peers (the worker) ----------------------------------------------------------------

std::optional<std::string> TSession::nameOf(JCall* call) {
    // Finds the entry by comparing pointers and never dereferences the call. The name is returned
    // as a copy, so it stays usable after the lock is released even if the peer is then removed.
    std::lock_guard p(peersLock_);
    for (const auto& [name, peer] : peers_)
        if (peer == call)
            return name;
    return std::nullopt;
}

void TSession::OnCallStateChanged(JCall* call, int state) {
    // Loaded once, so the null test and the call below use the same pointer even if
    // RegisterObserver replaces it in between. The observer is called with peersLock_ already
    // released; the other events follow the same pattern.
    IVoIP_Call_Observer* observer = observer_;
    if (const auto name = nameOf(call); name && observer)
        observer->OnCallStateChanged(this, name->c_str(), state);
}

void TSession::OnIncomingStreamStateChanged(JCall* call, int audio, int video) {
    IVoIP_Call_Observer* observer = observer_;
    if (const auto name = nameOf(call); name && observer)
        observer->OnIncomingStreamStateChanged(this, name->c_str(), audio, video);
}

void TSession::OnPeerInfo(JCall* call, const PeerInfo& info) {
    IVoIP_Call_Observer* observer = observer_;
    if (const auto name = nameOf(call); name && observer)
        observer->OnPeerInfo(this, name->c_str(), info);
}

int TSession::OnSendTransportMsgToPeer(JCall* call, const char* text) {
    IVoIP_Call_Observer* observer = observer_;
    if (const auto name = nameOf(call); name && observer)
        return observer->OnSendTransportMsgToPeer(this, name->c_str(), text);
    // Also the answer when the call is no longer a peer or no observer is registered, so the JCall
    // cannot tell these cases from an observer that returned 0.
    return 0;
}

void TSession::OnAppDataRTCP(unsigned char subType, unsigned int name, const void* data,
                             unsigned int length) {
    // This event brings no JCall, so no name can be looked up and the observer learns only the
    // session.
    if (IVoIP_Call_Observer* observer = observer_)
        observer->OnAppDataRTCP(this, subType, name, data, length);
}

} // namespace voip
