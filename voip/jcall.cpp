/*
 * Runs one call: BaseCall drives the voice and video channels of the media engines, and JCall adds
 * the transport to the peer and the signalling texts. Start sets up the media channels, then the
 * transport; afterwards route notifications and received texts update shared records and post
 * messages, which OnMessage handles for the engine's worker thread. When locks nest, callLock_
 * comes before transportLock_, and channelsLock_ and signallingLock_ come last. callLock_ has to
 * be recursive, because methods that hold it call others that take it again.
 */
#include "voip/jcall.h"

#include "media/codecname.h"
#include "voip/p2p/candidate.h"
#include "voip/p2p/transportchannel.h"
#include "voip/transport/jtransport.h"
#include "voip/voipimpl.h"
#include "voip/voipparams.h"

#include <cstdio>
#include <cstring>

namespace voip {

namespace {

const char* const kChannelNames[4] = {"audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp"};

// The state bits a side tells its peer.
enum StateBits : int { kCarriesAudio = 0x1, kCarriesVideo = 0x2, kSendsVoice = 0x4, kSendsVideo = 0x8 };

// Set while a transport thread hands this thread's call a packet: the transport holds its receivers'
// lock then, so what the media engines answer at once (NACK, picture-loss requests) must not go back
// into the transport on this thread.
thread_local bool tReceiving = false;

// Owns a copy of a packet that waits for the worker, since the sender's buffer is not kept past
// SendPacket.
struct PacketLater : talk_base::MessageData {
    std::string name;
    std::string bytes;
};

bool sameCodec(const voe::CodecInst& a, const voe::CodecInst& b) {
    return a.pltype == b.pltype && a.plname == b.plname && a.plfreq == b.plfreq && a.pacsize == b.pacsize &&
           a.channels == b.channels && a.rate == b.rate;
}

void copyCut(char (&to)[256], const std::string& from) {
    const size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

} // namespace

// ---- BaseCall -------------------------------------------------------------------------------------

BaseCall::BaseCall(VoIPimpl& engine, int kind) : engine_(engine), kind_(kind) {
    if (kind == kPhoneCall)
        video_ = false;
}

BaseCall::~BaseCall() = default;

void BaseCall::report(const char* what, const char* where) {
    std::printf("%s at %s\n", what, where);
    std::fflush(stdout);
}

int BaseCall::Start(bool isCaller) {
    std::lock_guard g(callLock_);
    // A call starts once: after a failed start or a hang-up the state is no longer kCallMade, so a
    // new call object is needed.
    if (state_ != kCallMade)
        return kAlreadyDone;
    VoEWrap* voe = engine_.voe();
    ViEWrap* vie = engine_.vie();
    int channel = -1;
    // Each medium is optional. When an engine is absent or refuses, no channel number is stored
    // and the call goes on with what it has.
    if (audio_ && voe && voe->CreateChannel(channel, this) == kOk) {
        voiceChannel_ = channel;
        w_ConfigureVoiceChannel();
    }
    if (video_ && vie && vie->CreateChannel(channel, this) == kOk) {
        videoChannel_ = channel;
        w_ConfigureVideoChannel();
    }
    if (voiceChannel_ >= 0 && voe->StartReceive(voiceChannel_) == kOk)
        voe->StartPlayout(voiceChannel_);
    if (videoChannel_ >= 0) {
        vie->StartReceive(videoChannel_);
        if (localPreview_)
            vie->SetPreviewRenderer(localPreview_);
        for (const auto& [renderer, added] : remoteRenderers_)
            vie->AddChannelRenderer(renderer, videoChannel_);
    }
    if (voiceChannel_ >= 0 && videoChannel_ >= 0)
        vie->ConnectVoiceChannel(videoChannel_, voe, voiceChannel_);
    // The transport comes last, so that the channels are already set up when its first packet
    // reaches ReceivePkt.
    const int result = StartTransport(isCaller);
    if (result != kOk) {
        AbortStart();
        return result;
    }
    // Set before the two calls below, because JCall's EnableOutgoing methods post their messages
    // for a started call alone; a wish made before the start takes effect here.
    state_ = kCallStarted;
    if (outgoingVideo_)
        EnableOutgoingVideo(true);
    if (outgoingVoice_)
        EnableOutgoingVoice(true);
    return kOk;
}

void BaseCall::AbortStart() {
    StopMedia();
    state_ = kCallStartFailed;
}

int BaseCall::HangUp() {
    std::lock_guard g(callLock_);
    StopMedia();
    state_ = kCallHungUp;
    return kOk;
}

void BaseCall::StopMedia() {
    std::lock_guard g(callLock_);
    // This also clears the caller's wishes to send, while the channels still exist to be stopped.
    EnableOutgoingVideo(false);
    EnableOutgoingVoice(false);
    VoEWrap* voe = engine_.voe();
    ViEWrap* vie = engine_.vie();
    // The number is taken away before the channel is torn down, because ReceivePkt reads it
    // without callLock_ and drops packets once it is -1.
    if (const int channel = voiceChannel_.exchange(-1); channel >= 0 && voe) {
        voe->StopSend(channel);
        voe->StopPlayout(channel);
        voe->StopReceive(channel);
        voe->DeleteChannel(channel);
    }
    if (const int channel = videoChannel_.exchange(-1); channel >= 0 && vie) {
        for (const auto& [renderer, added] : remoteRenderers_)
            vie->RemoveChannelRenderer(renderer, channel);
        vie->DeleteChannel(channel);
    }
    // On a started JCall the disabling above posted messages; StopTransport clears them from the
    // worker along with the rest.
    StopTransport();
}

void BaseCall::ReleaseMedia() {
    std::lock_guard g(callLock_);
    // Runs before the pointers are cleared: it needs localPreview_ to stop the capture and
    // remoteRenderers_ to detach each renderer from the channel.
    StopMedia();
    localPreview_ = nullptr;
    remoteRenderers_.clear();
}

int BaseCall::EnableOutgoingVoice(bool enable) {
    std::lock_guard g(callLock_);
    outgoingVoice_ = enable;
    // The wish above is kept whatever the state, so that Start or a later route can act on it.
    // Calls with a transport return here, because updateStreamStates starts and stops their
    // sending by route.
    if (kind_ != kLocalCall || state_ != kCallStarted || voiceChannel_ < 0 || !engine_.voe())
        return kOk;
    // A local call has no route to wait for: it sends while voice is wanted, and stops when it is not.
    return enable ? engine_.voe()->StartSend(voiceChannel_) : engine_.voe()->StopSend(voiceChannel_);
}

int BaseCall::EnableOutgoingVideo(bool enable) {
    std::lock_guard g(callLock_);
    outgoingVideo_ = enable;
    ViEWrap* vie = engine_.vie();
    if (videoChannel_ < 0 || !vie)
        return kOk;
    if (!enable) {
        vie->StopSend(videoChannel_);
        return vie->StopCapture(localPreview_);
    }
    // Enabling starts the capture alone; sending waits for updateStreamStates or resumeSending to
    // find a route.
    const int result = vie->StartCapture();
    if (localPreview_)
        vie->SetPreviewRenderer(localPreview_);
    return result;
}

bool BaseCall::IsOutgoingVoiceEnabled() {
    std::lock_guard g(callLock_);
    return outgoingVoice_;
}

bool BaseCall::IsOutgoingVideoEnabled() {
    std::lock_guard g(callLock_);
    return outgoingVideo_;
}

int BaseCall::RegisterLocalPreviewRender(IVoIP_VideoRender* render) {
    std::lock_guard g(callLock_);
    ViEWrap* vie = engine_.vie();
    if (localPreview_ && vie)
        vie->RemovePreviewRenderer(localPreview_);
    localPreview_ = render;
    if (localPreview_ && vie)
        vie->SetPreviewRenderer(localPreview_);
    return kOk;
}

int BaseCall::RegisterRemoteRender(IVoIP_VideoRender* render) {
    std::lock_guard g(callLock_);
    // Null and an already registered renderer are accepted without effect. One registered before
    // the start is attached by Start.
    if (!render || remoteRenderers_.count(render))
        return kOk;
    remoteRenderers_[render] = true;
    if (videoChannel_ >= 0 && engine_.vie())
        engine_.vie()->AddChannelRenderer(render, videoChannel_);
    return kOk;
}

int BaseCall::SendAppDataRTCP(unsigned char subType, unsigned int name, const void* data,
                              unsigned int length) {
    std::lock_guard g(callLock_);
    if (state_ != kCallStarted)
        return kAlreadyDone;
    if (voiceChannel_ < 0 || !engine_.voe())
        return kFailed;
    return engine_.voe()->SendAppDataRTCP(voiceChannel_, subType, name, data, length);
}

int BaseCall::SendOobDTMF(int event, unsigned char payloadType) {
    std::lock_guard g(callLock_);
    if (state_ != kCallStarted)
        return kAlreadyDone;
    if (voiceChannel_ < 0 || !engine_.voe())
        return kFailed;
    return engine_.voe()->SendOobDTMF(voiceChannel_, event, payloadType);
}

int BaseCall::PlayDTMFTone(int event, int lengthMs, int attenuationDb) {
    std::lock_guard g(callLock_);
    if (state_ != kCallStarted)
        return kAlreadyDone;
    return engine_.voe() ? engine_.voe()->PlayDTMFTone(event, lengthMs, attenuationDb) : kAbsent;
}

// ---- JCall ----------------------------------------------------------------------------------------

JCall::JCall(VoIPimpl& engine, int kind) : BaseCall(engine, kind) {
    engine.applyTransportOptions(transportPrm_);
    // Offers what the engine has, in the order of voiceCodecNames; without a voice engine the list
    // stays empty and sendCodec_ keeps its default unless this is a phone call.
    for (const auto& codec : voiceCodecNames())
        if (findVoiceCodec(codec.signalling))
            voiceOffer_.push_back(codec.signalling);
    if (ViEWrap* vie = engine.vie()) {
        for (const auto& name : videoCodecNames()) {
            vie::VideoCodec codec;
            if (vie->FindCodec(name, codec) == kOk)
                videoOffer_.push_back(name);
        }
    }
    // The phone gateway speaks G.729; a voice call starts with the first codec this side offers and
    // takes the peer's choice once its offer arrives.
    if (kind == kPhoneCall) {
        // Payload type 18 is G.729's fixed RTP number, and 160 samples at 8000 Hz make 20 ms
        // packets.
        sendCodec_ = voe::CodecInst{18, "G729", 8000, 160, 1, 8000};
    } else if (!voiceOffer_.empty()) {
        sendCodec_ = *findVoiceCodec(voiceOffer_.front());
    }
    VideoSettings video;
    if (GetVoipParamBool("forceVP8", false))
        video.codec = "VP8";
    if (GetVoipParamBool("forceH264", false))
        video.codec = "H264";
    signalling_.setVideo(video);
    if (kind == kPhoneCall) {
        transportPrm_.isPstn = true;
        signalling_.setPhonePeer();
    }
    // Without an RTCP channel of its own, a medium sends RTCP over the RTP channel (see
    // SendPacket). Calls with a signalling peer begin that way and get the extra channel when the
    // peer names it in a candidate.
    channels_[kAudioRtp].created = true;
    if (kind == kPhoneCall)
        channels_[kAudioRtcp].created = true;
    if (video_)
        channels_[kVideoRtp].created = true;
}

JCall::~JCall() {
    // The transport goes first, as its threads may still post to this call; ClearEverywhere then
    // removes what is left on whatever thread, before the object is gone.
    StopTransport();
    talk_base::Thread::ClearEverywhere(this);
}

int JCall::channelIndex(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == kChannelNames[i])
            return i;
    // An unknown name counts as audio_rtp, so callers can index channels_ with the result
    // unchecked.
    return kAudioRtp;
}

void JCall::post(uint32_t id, int delayMs, talk_base::MessageData* data) {
    talk_base::Thread* worker = engine_.worker();
    // Owns data from the call on: without a worker it is deleted here, otherwise it goes with the
    // message.
    if (!worker) {
        delete data;
        return;
    }
    if (delayMs > 0)
        worker->PostDelayed(delayMs, this, id, data);
    else
        worker->Post(this, id, data);
}

void JCall::repost(uint32_t id, int delayMs) {
    // A waiting message with this id is replaced, so a burst of requests ends in one run, delayMs
    // after the last of them.
    if (talk_base::Thread* worker = engine_.worker())
        worker->Clear(this, id);
    post(id, delayMs);
}

std::optional<voe::CodecInst> JCall::findVoiceCodec(const std::string& signallingName) {
    VoEWrap* voe = engine_.voe();
    if (!voe)
        return std::nullopt;
    for (const auto& entry : voiceCodecNames()) {
        if (signallingName != entry.signalling)
            continue;
        std::vector<voe::CodecInst> codecs;
        if (voe->GetCodecs(entry.engine, codecs) != kOk)
            return std::nullopt;
        // A rate of 0 takes the first codec the engine lists; isac-uwb, for one, needs an ISAC
        // entry at 32000.
        for (const auto& codec : codecs)
            if (entry.rate == 0 || codec.plfreq == entry.rate)
                return codec;
        return std::nullopt;
    }
    return std::nullopt;
}

voe::CodecInst JCall::sendCodec() {
    std::lock_guard g(callLock_);
    return sendCodec_;
}

VideoSettings JCall::videoSettings() {
    std::lock_guard g(signallingLock_);
    return signalling_.video();
}

int JCall::ConfigureSTUN(const char* server) {
    if (kind_ == kLocalCall)
        return kAbsent;
    std::lock_guard g(callLock_);
    if (state_ != kCallMade)
        return kAlreadyDone;
    transportPrm_.stunServer = server ? server : "";
    return kOk;
}

int JCall::ConfigureRelay(const char* relays, bool isInitiator, const unsigned char* key) {
    if (kind_ == kLocalCall)
        return kAbsent;
    std::lock_guard g(callLock_);
    if (state_ != kCallMade)
        return kAlreadyDone;
    transportPrm_.relayServers = relays ? relays : "";
    transportPrm_.isInitiator = isInitiator;
    // Exactly 16 bytes are read, so the key must have at least that many; null keeps the key as it
    // was.
    if (key)
        transportPrm_.relayKey.assign(key, key + 16);
    return kOk;
}

int JCall::ConfigureProxy(int type, const char* address, const char* user, const char* password) {
    if (kind_ == kLocalCall)
        return kAbsent;
    std::lock_guard g(callLock_);
    if (state_ != kCallMade)
        return kAlreadyDone;
    auto& proxy = transportPrm_.proxy;
    // The plain and the authenticated form of a proxy kind map to one number, HTTPS to 1 and
    // SOCKS5 to 2; other types give 0.
    proxy.type = type == kProxyHttps || type == kProxyHttpsAuth     ? 1
                 : type == kProxySocks5 || type == kProxySocks5Auth ? 2
                                                                    : 0;
    proxy.address = address ? address : "";
    proxy.username = user ? user : "";
    proxy.password = password ? password : "";
    return kOk;
}

int JCall::GetIncomingStreamState(int& audio, int& video) {
    std::lock_guard g(callLock_);
    audio = audioStreamState_;
    video = videoStreamState_;
    return kOk;
}

void JCall::w_ConfigureVoiceChannel() {
    if (kind_ == kLocalCall)
        return;
    if (engine_.voe()->SetSendCodec(voiceChannel_, sendCodec_) != kOk)
        report("VoE:SetSendCodec() failed", "w_ConfigureVoiceChannel");
}

void JCall::w_ConfigureVideoChannel() {
    if (kind_ == kLocalCall)
        return;
    // Takes signallingLock_ under callLock_, which Start holds; code elsewhere must not nest the
    // two the other way round.
    const VideoSettings video = videoSettings();
    ViEWrap* vie = engine_.vie();
    if (vie->SetSendCodec(videoChannel_, video.codec.c_str(), video.width, video.height, video.cmpl) != kOk)
        report("ERROR SetSendCodec\n", "w_ConfigureVideoChannel");
    if (vie->SetTargetFrameRate(videoChannel_, video.fps) != kOk)
        report("ERROR SetTargetFrameRate\n", "w_ConfigureVideoChannel");
}

int JCall::StartTransport(bool isCaller) {
    if (kind_ == kLocalCall)
        return kOk;
    if (!observer_.load())
        return kFailed;
    std::lock_guard g(transportLock_);
    // A caller waits for the called side's candidates before it connects or speaks; a phone call
    // has no signalling to wait for.
    holdBack_ = isCaller && kind_ != kPhoneCall;
    {
        std::lock_guard s(signallingLock_);
        signalling_.resetInfoCounter();
    }
    bool created[4];
    {
        std::lock_guard c(channelsLock_);
        for (int i = 0; i < 4; ++i) {
            channels_[i].ready = false;
            created[i] = channels_[i].created;
        }
    }
    audioStreamState_ = kStreamNothing;
    videoStreamState_ = kStreamNothing;
    audioRoute_ = videoRoute_ = kStreamNotConnected;
    audioRouted_ = videoRouted_ = false;
    if (transport_) {
        transport_->RemoveAllCallbacks();
        transport_.reset();
    }
    transport_ = std::make_unique<JTransport>(std::string(), transportPrm_, transportStats_);
    // Receivers are attached before channels are made and connected, so that no early notification
    // or text is lost.
    transport_->SetNtfReceiver(this);
    transport_->inner()->SignalRouteChange.connect(this, &JCall::onRouteChange);
    transport_->SetMsgSender(this);
    for (int i = 0; i < 4; ++i)
        if (created[i] && !transport_->CreateChannel(kChannelNames[i], this))
            return kFailed;
    // The one case that does not connect here is a caller with nothing received yet;
    // processCandidates connects later. Texts already queued end the hold-back, and are replayed
    // after Connect in order of arrival.
    if (!(receivedQueue_.empty() && holdBack_)) {
        if (!receivedQueue_.empty())
            holdBack_ = false;
        transport_->Connect();
        for (const auto& text : receivedQueue_)
            transport_->ReceiveMsg(text);
        receivedQueue_.clear();
    }
    // During the hold-back the sections are merged at once and wait in pending_, since flush stays
    // silent. Otherwise the first regular set can wait, because SendMsg adds the sections to the
    // transport's own texts.
    post(kInfo, holdBack_ ? 0 : kInfoIntervalMs);
    bool peerInfo;
    {
        std::lock_guard s(signallingLock_);
        peerInfo = signalling_.peerInfoReceived();
    }
    // Covers texts that came before the start, when processInfoSections reported nothing, and the
    // phone peer, whose data is fixed. The worker's updateStreamStates waits for callLock_, so it
    // goes on after Start has finished.
    if (peerInfo) {
        post(kPeerInfo);
        post(kStateChange);
    }
    return kOk;
}

void JCall::StopTransport() {
    if (kind_ == kLocalCall)
        return;
    std::unique_ptr<JTransport> doomed;
    {
        std::lock_guard g(transportLock_);
        // Removes this call's waiting messages of every id, among them the repeating kInfo and a
        // retry of flush.
        if (talk_base::Thread* worker = engine_.worker())
            worker->Clear(this);
        if (transport_) {
            transport_->RemoveAllCallbacks();
            doomed = std::move(transport_);
        }
    }
    // Its threads stop outside the lock: a packet on its way out may be waiting for it.
    doomed.reset();
}

int JCall::EnableOutgoingVoice(bool enable) {
    std::lock_guard g(callLock_);
    BaseCall::EnableOutgoingVoice(enable);
    if (kind_ != kLocalCall && state_ == kCallStarted) {
        // kStreamStates starts or stops sending to match the new wish, and kInfo tells the peer
        // through the changed state bits.
        post(kStreamStates);
        post(kInfo);
    }
    return kOk;
}

int JCall::EnableOutgoingVideo(bool enable) {
    std::lock_guard g(callLock_);
    const int result = BaseCall::EnableOutgoingVideo(enable);
    if (result == kOk && kind_ != kLocalCall && state_ == kCallStarted) {
        post(kStreamStates);
        post(kInfo);
    }
    return result;
}

// ---- Signalling -----------------------------------------------------------------------------------

int JCall::stateWord() {
    // A call that carries both media but sends voice alone gives 1 + 2 + 4 = 7; on receipt,
    // updateStreamStates looks at bits 4 and 8.
    int state = 0;
    if (audio_)
        state |= kCarriesAudio;
    if (video_)
        state |= kCarriesVideo;
    if (outgoingVoice_)
        state |= kSendsVoice;
    if (outgoingVideo_)
        state |= kSendsVideo;
    return state;
}

Json::Value JCall::infoSections() {
    const int state = stateWord();
    const int caps = engine_.GetDeviceStatus();
    std::lock_guard g(signallingLock_);
    return signalling_.makeInfoSections(state, GetVersion(), GetClientVersion(), caps, voiceOffer_,
                                        videoOffer_);
}

void JCall::queueInfo() {
    if (kind_ == kPhoneCall)
        return;
    const Json::Value info = infoSections();
    {
        std::lock_guard g(pendingLock_);
        CallSignalling::merge(pending_, info);
    }
    // Both timers restart: the flush waits so that further changes join the same text, and kInfo
    // brings this method back for the next set after the interval.
    repost(kFlush, kFlushDelayMs);
    repost(kInfo, kInfoIntervalMs);
}

void JCall::SendMsg(const std::string&, const std::string& text) {
    Json::Value root;
    if (!JsonParse(text, &root) || !root.isObject())
        return;
    // Sections ride along with the transport's text, and each such set counts toward
    // kFullInfoSets. In pending_ the candidates pile up while the sections are replaced by the
    // newest.
    CallSignalling::merge(root, infoSections());
    {
        std::lock_guard g(pendingLock_);
        CallSignalling::merge(pending_, root);
    }
    repost(kFlush, kFlushDelayMs);
}

void JCall::flush() {
    // The calling side says nothing until the called side's first candidates have come.
    if (holdBack_)
        return;
    // Held across the observer call: a change merged meanwhile would otherwise be wiped with the
    // sent text. A slow observer therefore holds up SendMsg and queueInfo.
    std::lock_guard g(pendingLock_);
    if (pending_.isNull() || pending_.empty())
        return;
    const std::string text = CallSignalling::write(pending_);
    IJCall_Observer* observer = observer_.load();
    // A result of 1 means the observer took the text. Anything else, or no observer, keeps
    // pending_ and tries again later, with whatever has been merged by then.
    if (observer && observer->OnSendTransportMsgToPeer(this, text.c_str()) == 1) {
        pending_ = Json::Value();
        return;
    }
    post(kFlush, kFlushDelayMs);
}

void JCall::OnTransportMsgReceived(const char* text) {
    if (kind_ == kLocalCall || !text)
        return;
    const std::optional<Json::Value> root = CallSignalling::read(text);
    if (!root)
        return;
    processInfoSections(*root);
    processCandidates(*root, text);
}

void JCall::processInfoSections(const Json::Value& root) {
    CallSignalling::Outcome out;
    VideoSettings video;
    {
        std::lock_guard g(signallingLock_);
        // Results are copied out so that signallingLock_ is free again before callLock_ is taken
        // below; Start nests the two the other way round.
        out = signalling_.receive(root, voiceOffer_, videoOffer_);
        video = signalling_.video();
    }
    const bool started = state_ == kCallStarted;
    if (out.peerInfo && started)
        post(kPeerInfo);
    if (out.peerState && started)
        post(kStateChange);
    if (out.peerHasVideo && engine_.vie())
        engine_.vie()->SetPeerHasVideo(true);
    if (out.voiceCodec) {
        if (const auto codec = findVoiceCodec(*out.voiceCodec)) {
            std::lock_guard g(callLock_);
            if (!sameCodec(*codec, sendCodec_)) {
                // Without a channel the codec is just stored, and w_ConfigureVoiceChannel applies
                // it at the start. When the engine refuses it, the old codec stays.
                if (voiceChannel_ >= 0 && engine_.voe()->SetSendCodec(voiceChannel_, *codec) != kOk)
                    report("VoE:SetSendCodec() failed", "processJSONInfoSections");
                else
                    sendCodec_ = *codec;
            }
        }
    }
    if (out.videoCodec || out.frameRate) {
        std::lock_guard g(callLock_);
        ViEWrap* vie = engine_.vie();
        // Without a channel nothing is lost: signalling_ keeps the settings and
        // w_ConfigureVideoChannel reads them at the start.
        if (videoChannel_ >= 0 && vie) {
            if (out.videoCodec && vie->SetSendCodec(videoChannel_, video.codec.c_str(), video.width,
                                                    video.height, video.cmpl) != kOk)
                report("ERROR SetSendCodec\n", "processJSONInfoSections");
            if (out.frameRate)
                vie->SetTargetFrameRate(videoChannel_, video.fps);
        }
    }
}

void JCall::processCandidates(const Json::Value& root, const std::string& text) {
    const Json::Value& candidates = root["candidate"];
    if (candidates.isNull())
        return;
    std::lock_guard g(transportLock_);
    for (const auto& candidate : candidates) {
        if (!candidate.isObject() || !candidate["name"].isString())
            continue;
        const std::string name = candidate["name"].asString();
        const int index = channelIndex(name);
        bool create = false;
        {
            std::lock_guard c(channelsLock_);
            // The peer's candidates decide which further channels exist. Before the start this
            // just sets the flag, and StartTransport creates the channel from it.
            if (!channels_[index].created) {
                channels_[index].created = true;
                channels_[index].ready = false;
                create = true;
            }
        }
        if (create && transport_)
            transport_->CreateChannel(kChannelNames[index], this);
    }
    if (!transport_) {
        // Candidates that came before the start wait for the transport; a peer cannot make them pile up.
        receivedQueue_.push_back(text);
        while (receivedQueue_.size() > CallSignalling::kMaxQueuedTexts)
            receivedQueue_.pop_front();
        return;
    }
    // The first candidates release a waiting caller. Sets built during the wait used up part of
    // kFullInfoSets, so the count starts afresh; clearing holdBack_ lets flush send.
    if (holdBack_) {
        transport_->Connect();
        for (const auto& queued : receivedQueue_)
            transport_->ReceiveMsg(queued);
        receivedQueue_.clear();
        {
            std::lock_guard s(signallingLock_);
            signalling_.resetInfoCounter();
        }
        holdBack_ = false;
    }
    transport_->ReceiveMsg(text);
}

// ---- Stream states --------------------------------------------------------------------------------

void JCall::OnTransportNtf(int code, void* data) {
    if ((code != kNtfChannelWritable && code != kNtfChannelUnwritable) || !data)
        return;
    auto* channel = static_cast<cricket::TransportChannel*>(data);
    {
        std::lock_guard c(channelsLock_);
        channels_[channelIndex(channel->name())].ready = code == kNtfChannelWritable;
    }
    // A medium whose route was lost mid-call sends again as soon as a route is back; the states the
    // app sees still wait for the notifications to settle.
    if (code == kNtfChannelWritable)
        post(kRouteBack);
    repost(kStreamStates, kStreamStateDelayMs);
}

void JCall::onRouteChange(cricket::TransportChannel* channel, const cricket::Candidate& local,
                          const cricket::Candidate&) {
    int route = kStreamOther;
    // The relay types are tested first, because a relayed candidate can have the protocol udp as
    // well.
    if (local.type() == cricket::RELAY_PORT_TYPE || local.type() == cricket::RELAYPEER_PORT_TYPE)
        route = kStreamRelayed;
    else if (local.protocol() == "udp")
        route = kStreamUdp;
    {
        std::lock_guard c(channelsLock_);
        channels_[channelIndex(channel->name())].route = route;
    }
    repost(kStreamStates, kStreamStateDelayMs);
}

void JCall::resumeSending() {
    ChannelRecord records[4];
    {
        std::lock_guard c(channelsLock_);
        std::copy(std::begin(channels_), std::end(channels_), records);
    }
    // A medium carries when its RTP channel is ready, and its RTCP channel too where that was made.
    auto carries = [](const ChannelRecord& rtp, const ChannelRecord& rtcp) {
        return rtp.ready && (!rtcp.created || rtcp.ready);
    };
    std::lock_guard g(callLock_);
    // Limited to a medium that had a route before and counts as not connected since the last
    // updateStreamStates; a first route waits for that method. audioRoute_ is left alone, so the
    // app's view changes there as well.
    if (VoEWrap* voe = engine_.voe(); voe && voiceChannel_ >= 0 && audioRouted_ &&
                                      audioRoute_ == kStreamNotConnected && outgoingVoice_ &&
                                      carries(records[kAudioRtp], records[kAudioRtcp]))
        voe->StartSend(voiceChannel_);
    if (ViEWrap* vie = engine_.vie(); vie && videoChannel_ >= 0 && videoRouted_ &&
                                      videoRoute_ == kStreamNotConnected && outgoingVideo_ &&
                                      carries(records[kVideoRtp], records[kVideoRtcp]))
        vie->StartSend(videoChannel_);
}

void JCall::updateStreamStates() {
    ChannelRecord records[4];
    {
        std::lock_guard c(channelsLock_);
        std::copy(std::begin(channels_), std::end(channels_), records);
    }
    int peerState;
    {
        std::lock_guard s(signallingLock_);
        peerState = signalling_.peerState();
    }
    std::unique_lock g(callLock_);
    auto routeOf = [&](const ChannelRecord& rtp, const ChannelRecord& rtcp, int previous) {
        // RTP ready with RTCP ready or not made: the RTP route. RTP down: not connected. RTP ready
        // while RTCP is still down: the earlier route stays, so a lagging RTCP channel does not
        // look like a lost route.
        if (rtp.ready && (!rtcp.created || rtcp.ready))
            return rtp.route;
        if (!rtp.ready)
            return int(kStreamNotConnected);
        return previous;
    };
    audioRoute_ = routeOf(records[kAudioRtp], records[kAudioRtcp], audioRoute_);
    videoRoute_ = routeOf(records[kVideoRtp], records[kVideoRtcp], videoRoute_);
    // Once set, these stay set until the next StartTransport and let resumeSending act. The
    // comparison leans on the enum's order: kStreamUdp and values above it count as a route.
    audioRouted_ = audioRouted_ || audioRoute_ >= kStreamUdp;
    videoRouted_ = videoRouted_ || videoRoute_ >= kStreamUdp;
    if (VoEWrap* voe = engine_.voe(); voe && voiceChannel_ >= 0) {
        if (audioRoute_ >= kStreamUdp && outgoingVoice_)
            voe->StartSend(voiceChannel_);
        else
            voe->StopSend(voiceChannel_);
    }
    if (ViEWrap* vie = engine_.vie(); vie && videoChannel_ >= 0) {
        if (videoRoute_ >= kStreamUdp && outgoingVideo_)
            vie->StartSend(videoChannel_);
        else
            vie->StopSend(videoChannel_);
    }
    // What the app sees also depends on what the peer says it sends: with peer state 7, bit 4 is
    // set and bit 8 is not, so audio shows its route and video shows kStreamNothing.
    const int audio = (peerState & kSendsVoice) ? audioRoute_ : kStreamNothing;
    const int video = (peerState & kSendsVideo) ? videoRoute_ : kStreamNothing;
    const bool changed = audio != audioStreamState_ || video != videoStreamState_;
    audioStreamState_ = audio;
    videoStreamState_ = video;
    // Released first, so that the app can use the call from another thread while its observer
    // runs.
    g.unlock();
    if (changed)
        if (IJCall_Observer* observer = observer_.load())
            observer->OnIncomingStreamStateChanged(this, audio, video);
}

void JCall::reportPeerInfo() {
    PeerInfo info;
    {
        std::lock_guard s(signallingLock_);
        copyCut(info.uaVersion, signalling_.peerUaVersion());
        copyCut(info.voipVersion, signalling_.peerVoipVersion());
        info.caps = signalling_.peerCaps();
    }
    if (IJCall_Observer* observer = observer_.load())
        observer->OnPeerInfo(this, info);
}

void JCall::OnMessage(talk_base::Message* msg) {
    switch (msg->message_id) {
    case kFlush:
        flush();
        break;
    case kStreamStates:
    // The same work under its own id: a repost of kStreamStates does not clear or delay it.
    case kStateChange:
        updateStreamStates();
        break;
    case kPeerInfo:
        reportPeerInfo();
        break;
    case kInfo:
        queueInfo();
        break;
    case kRtcpAppData:
        if (auto* app = static_cast<msgRtcpAppData*>(msg->pdata))
            if (IJCall_Observer* observer = observer_.load())
                observer->OnAppDataRTCP(app->subType, app->name, app->data.data(), app->length);
        break;
    case kRouteBack:
        resumeSending();
        break;
    case kSendLater:
        if (auto* later = static_cast<PacketLater*>(msg->pdata))
            sendNow(later->name, later->bytes.data(), later->bytes.size());
        break;
    default:
        break;
    }
}

// ---- Packets --------------------------------------------------------------------------------------

bool JCall::SendPacket(int kind, int, const void* data, int length) {
    if (kind_ == kLocalCall)
        return false;
    int index = kAudioRtp;
    {
        std::lock_guard c(channelsLock_);
        switch (kind) {
        case 1:
            // RTCP shares the RTP channel until a channel of its own exists; kinds other than 1, 2
            // and 3 go to audio_rtp.
            index = channels_[kAudioRtcp].created ? kAudioRtcp : kAudioRtp;
            break;
        case 2:
            index = kVideoRtp;
            break;
        case 3:
            index = channels_[kVideoRtcp].created ? kVideoRtcp : kVideoRtp;
            break;
        default:
            break;
        }
    }
    if (!data || length <= 0)
        return true;
    // ReceivePkt set the flag on this thread. The bytes are copied because the caller's buffer may
    // be gone when the worker sends them.
    if (tReceiving) {
        auto* later = new PacketLater;
        later->name = kChannelNames[index];
        later->bytes.assign(static_cast<const char*>(data), size_t(length));
        post(kSendLater, 0, later);
        return true;
    }
    sendNow(kChannelNames[index], static_cast<const char*>(data), static_cast<unsigned long>(length));
    // A packet the transport refuses (no route yet) counts as sent: the media engines retry nothing.
    return true;
}

void JCall::sendNow(const std::string& name, const char* data, unsigned long length) {
    std::lock_guard g(transportLock_);
    // Null once StopTransport has moved the transport away; a packet that was deferred or raced
    // with it is then dropped.
    if (transport_)
        transport_->SendPkt(data, length, &name);
}

void JCall::ReceivePkt(const char* data, unsigned long len, const std::string& name) {
    if (!data || !len)
        return;
    struct Receiving {
        Receiving() { tReceiving = true; }
        ~Receiving() { tReceiving = false; }
    } receiving;
    if (name == kChannelNames[kVideoRtp] || name == kChannelNames[kVideoRtcp]) {
        // Read once, because StopMedia on another thread can set the number to -1 between the test
        // and the use. This path takes no callLock_.
        const int channel = videoChannel_;
        if (channel >= 0 && engine_.vie())
            engine_.vie()->ReceivedPacket(channel, data, unsigned(len));
        return;
    }
    const int channel = voiceChannel_;
    if (channel >= 0 && engine_.voe())
        engine_.voe()->ReceivedPacket(channel, data, unsigned(len));
}

void JCall::OnRtcpAppData(int, int, unsigned char subType, unsigned int name, const void* data,
                          unsigned int length) {
    if (kind_ == kLocalCall || state_ != kCallStarted)
        return;
    auto* app = new msgRtcpAppData;
    app->subType = subType;
    app->name = name;
    if (data && length)
        app->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    // Taken from the copy, so a length given with null data becomes 0 for the observer.
    app->length = unsigned(app->data.size());
    post(kRtcpAppData, 0, app);
}

} // namespace voip
