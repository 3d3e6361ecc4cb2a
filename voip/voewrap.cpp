/*
 * Wraps the voice engine behind calls that answer with result codes, and serves the engine as its
 * transport, RTCP observer and event observer. Packets and application data from the engine are
 * routed by channel id through channels_ to the call's transport, while device events are
 * translated for the device observer. Init has to create the engine before the other operations do
 * anything but answer kAbsent, SetDeviceObserver excepted. An interruption reported by the audio
 * device also makes ReceivedPacket refuse packets until it ends.
 */
#include "voip/voewrap.h"

#include "media/codecname.h"
#include "voip/voipparams.h"

#include <cstring>

namespace voip {

namespace {

// The voice engine's event codes that the audio device raises.
enum DeviceEvent : int {
    kMicrophoneVolume = 7001,
    kSpeakerVolume = 7002,
    kMicrophoneMute = 7003,
    kSpeakerMute = 7004,
    kInterruptBegins = 8062,
    kInterruptEnds = 8063,
    kPlayoutError = 10019,
    kRecordingError = 10020,
};

// Folds the engine's answers into two: 0 becomes kOk and anything else, such as -1, kFailed, so
// the engine's own code does not reach the caller.
int result(int engineResult) {
    return engineResult == 0 ? kOk : kFailed;
}

} // namespace

VoEWrap::VoEWrap() = default;

VoEWrap::~VoEWrap() {
    // The frame source came from this engine, so the reference is given back while the engine
    // still exists.
    if (frameSource_)
        frameSource_->Release();
    // The engine goes before the channel map is cleared, so a packet it sends while shutting down
    // still finds its transport. The lock is taken afterwards, so it cannot block that lookup.
    engine_.reset();
    std::lock_guard g(channelsLock_);
    channels_.clear();
}

int VoEWrap::Init(int systemMajorVersion) {
    const std::string speakerFile = GetVoipParamString("audioFileSpk", "");
    const std::string micFile = GetVoipParamString("audioFileMic", "");
    const std::string apmTrace = GetVoipParamString("apmFileTrace", "");
    if (engine_)
        return kAlreadyDone;
    auto engine = std::make_unique<voe::VoiceEngine>();
    // Naming either file moves both directions to the file layer. The layer has to be chosen
    // before the engine's Init, while the files themselves are set after it.
    if (!micFile.empty() || !speakerFile.empty()) {
        if (engine->SetAudioDeviceLayer(voe::AudioLayer::Files) != 0)
            return kFailed;
    }
    // Until the move into engine_ below, a failure destroys the local engine and leaves this
    // object as it was, so Init can be tried again.
    if (engine->Init() != 0)
        return kFailed;
    if (!micFile.empty() && engine->SetMicrophoneFile(micFile) != 0)
        return kFailed;
    if (!speakerFile.empty() && engine->SetSpeakerFile(speakerFile) != 0)
        return kFailed;
    engine->RegisterVoiceEngineObserver(this);
    // From system version 5 on, echo cancellation and gain control are left to the device; version
    // 4 and below use the engine's own. The answers are not checked, so a refused setting does not
    // fail Init.
    if (systemMajorVersion >= 5) {
        engine->SetEcStatus(true, voe::EcMode::Device);
        engine->SetAgcStatus(true, voe::AgcMode::Device);
    } else {
        engine->SetEcStatus(true, voe::EcMode::Aec);
        engine->SetAgcStatus(true, voe::AgcMode::FixedDigital);
    }
    engine->SetNsStatus(true, voe::NsMode::Moderate);
    engine_ = std::move(engine);
    frameSource_ = voe::VoEFrameSource::GetInterface(engine_.get());
    // engine_ is already set here, so kFailed concerns the debug recording alone: the engine is
    // ready for use, and another Init answers kAlreadyDone.
    if (!apmTrace.empty())
        return engine_->StartDebugRecording(GetDocumentsPath() + "/" + apmTrace) == 0 ? kOk : kFailed;
    return kOk;
}

int VoEWrap::GetDeviceCount(int type, int* count) {
    if (!engine_)
        return kAbsent;
    if (!count || (type != kMicrophone && type != kSpeaker))
        return kBadArgument;
    return result(type == kSpeaker ? engine_->GetNumOfPlayoutDevices(*count)
                                   : engine_->GetNumOfRecordingDevices(*count));
}

int VoEWrap::GetDeviceName(int type, int index, std::string& name, std::string& id) {
    if (!engine_)
        return kAbsent;
    if (type != kMicrophone && type != kSpeaker)
        return kBadArgument;
    std::string n, i;
    const int r = type == kSpeaker ? engine_->GetPlayoutDeviceName(index, n, i)
                                   : engine_->GetRecordingDeviceName(index, n, i);
    if (r != 0)
        return kFailed;
    name = n;
    // A device without an id gets one made from its name: "Headset" becomes "@name=Headset".
    // SetDevice compares against the same form, so such an id can be stored and given back later.
    id = i.empty() ? "@name=" + n : i;
    return kOk;
}

int VoEWrap::SetDevice(int type, const std::string& id) {
    if (!engine_)
        return kAbsent;
    if (type != kMicrophone && type != kSpeaker)
        return kBadArgument;
    auto select = [&](int index) {
        return result(type == kSpeaker ? engine_->SetPlayoutDevice(index)
                                       : engine_->SetRecordingDevice(index));
    };
    // An empty id means the device at index 0.
    if (id.empty())
        return select(0);
    int count = 0;
    if (GetDeviceCount(type, &count) != kOk)
        return kFailed;
    for (int index = 0; index < count; ++index) {
        std::string name, deviceId;
        // Goes through GetDeviceName so that ids made from names match too. Devices that cannot be
        // read are skipped, and of two with the same id the first is taken. An unknown id leaves
        // the current device as it is.
        if (GetDeviceName(type, index, name, deviceId) == kOk && deviceId == id)
            return select(index);
    }
    return kBadArgument;
}

int VoEWrap::SetVolume(int type, unsigned volume) {
    if (!engine_)
        return kAbsent;
    // The type is not checked here or in GetVolume: whatever is not kSpeaker means the microphone.
    return result(type == kSpeaker ? engine_->SetSpeakerVolume(volume) : engine_->SetMicVolume(volume));
}

int VoEWrap::GetVolume(int type, unsigned& volume) {
    if (!engine_)
        return kAbsent;
    return result(type == kSpeaker ? engine_->GetSpeakerVolume(volume) : engine_->GetMicVolume(volume));
}

int VoEWrap::SetMute(int type, bool mute) {
    if (!engine_)
        return kAbsent;
    if (type != kMicrophone && type != kSpeaker)
        return kBadArgument;
    return result(type == kSpeaker ? engine_->SetSystemOutputMute(mute) : engine_->SetSystemInputMute(mute));
}

int VoEWrap::GetMute(int type, bool& mute) {
    if (!engine_)
        return kAbsent;
    if (type != kMicrophone && type != kSpeaker)
        return kBadArgument;
    return result(type == kSpeaker ? engine_->GetSystemOutputMute(mute) : engine_->GetSystemInputMute(mute));
}

int VoEWrap::GetLevel(int type, unsigned& level) {
    if (!engine_)
        return kAbsent;
    if (type != kMicrophone && type != kSpeaker)
        return kBadArgument;
    return result(type == kSpeaker ? engine_->GetSpeechOutputLevel(-1, level)
                                   : engine_->GetSpeechInputLevel(level));
}

int VoEWrap::SetLoudspeakerStatus(bool on) {
    return engine_ ? result(engine_->SetLoudspeakerStatus(on)) : kAbsent;
}

int VoEWrap::GetLoudspeakerStatus(bool& on) {
    return engine_ ? result(engine_->GetLoudspeakerStatus(on)) : kAbsent;
}

int VoEWrap::SetDeviceObserver(IVoEDeviceObserver* observer) {
    deviceObserver_ = observer;
    return kOk;
}

int VoEWrap::CreateChannel(int& channel, IExternalTransport* transport) {
    if (!engine_)
        return kAbsent;
    if (!transport)
        return kBadArgument;
    const int id = engine_->CreateChannel();
    if (id < 0)
        return kFailed;
    {
        // The entry is made before the engine learns of the transport, so that the channel's first
        // packet already finds it.
        std::lock_guard g(channelsLock_);
        channels_[id] = transport;
    }
    // Brings the peer's RTCP application data to OnApplicationDataReceived.
    engine_->RegisterRTCPObserver(id, this);
    engine_->RegisterExternalTransport(id, this);
    engine_->SetRTCPStatus(id, true);
    channel = id;
    return kOk;
}

int VoEWrap::DeleteChannel(int channel) {
    if (!engine_)
        return kAbsent;
    {
        std::lock_guard g(channelsLock_);
        // Removing the entry first cuts the channel off from its transport before the engine tears
        // it down. A second delete of the same id ends here with kBadArgument.
        if (!channels_.erase(channel))
            return kBadArgument;
    }
    return result(engine_->DeleteChannel(channel));
}

int VoEWrap::StartReceive(int channel) {
    // This and the five methods below pass straight through and answer kAbsent without an engine,
    // where the video wrapper's counterparts answer kOk.
    return engine_ ? result(engine_->StartReceive(channel)) : kAbsent;
}
int VoEWrap::StopReceive(int channel) {
    return engine_ ? result(engine_->StopReceive(channel)) : kAbsent;
}
int VoEWrap::StartPlayout(int channel) {
    return engine_ ? result(engine_->StartPlayout(channel)) : kAbsent;
}
int VoEWrap::StopPlayout(int channel) {
    return engine_ ? result(engine_->StopPlayout(channel)) : kAbsent;
}
int VoEWrap::StartSend(int channel) {
    return engine_ ? result(engine_->StartSend(channel)) : kAbsent;
}
int VoEWrap::StopSend(int channel) {
    return engine_ ? result(engine_->StopSend(channel)) : kAbsent;
}

int VoEWrap::GetCodecs(const std::string& name, std::vector<voe::CodecInst>& codecs) {
    if (!engine_)
        return kAbsent;
    bool found = false;
    for (int i = 0; i < engine_->NumOfCodecs(); ++i) {
        voe::CodecInst codec;
        if (engine_->GetCodec(i, codec) == 0 && media::sameCodecName(codec.plname, name)) {
            // Adds to what the caller's list already holds, and takes all codecs of that name,
            // since one name may stand for several entries.
            codecs.push_back(codec);
            found = true;
        }
    }
    return found ? kOk : kFailed;
}

int VoEWrap::SetSendCodec(int channel, const voe::CodecInst& codec) {
    return engine_ ? result(engine_->SetSendCodec(channel, codec)) : kAbsent;
}

int VoEWrap::SendAppDataRTCP(int channel, unsigned char subType, unsigned int name, const void* data,
                             unsigned int length) {
    if (!engine_)
        return kAbsent;
    // RTCP counts in 32-bit words, so the data must fill whole ones. Null data is refused even
    // with length 0; a valid pointer with length 0 gives a packet of the 12 header bytes alone.
    if (!data || length % 4 != 0 || length > 0xFFFF * 4)
        return kBadArgument;
    unsigned ssrc = 0;
    // The packet must carry the channel's own SSRC as its sender; without one nothing is sent.
    if (engine_->GetLocalSSRC(channel, ssrc) != 0)
        return kFailed;
    // One APP packet (RFC 3550, 6.7), sent straight to the call's transport.
    std::vector<uint8_t> packet(12 + length);
    // Version 2 with no padding, and the subtype in the low five bits: subtype 5 gives 0x85, and
    // higher bits of a larger subtype are dropped.
    packet[0] = uint8_t(0x80 | (subType & 0x1F));
    packet[1] = 204;
    // The length field holds the packet's words less one. The header is three words, which leaves
    // 2 plus the data: 8 bytes of data make a 20-byte packet of 5 words, and the field says 4.
    const unsigned words = length / 4 + 2;
    packet[2] = uint8_t(words >> 8);
    packet[3] = uint8_t(words);
    // Network byte order, highest byte first, whatever the machine's own order.
    for (int i = 0; i < 4; ++i)
        packet[size_t(4 + i)] = uint8_t(ssrc >> (24 - 8 * i));
    // The name's four bytes as they lie in memory.
    std::memcpy(packet.data() + 8, &name, 4);
    std::memcpy(packet.data() + 12, data, length);
    SendRTCPPacket(channel, packet.data(), int(packet.size()));
    return kOk;
}

int VoEWrap::SendOobDTMF(int channel, int event, unsigned char payloadType) {
    if (!engine_)
        return kAbsent;
    // The payload type comes first, because the event that follows is sent with the type set for
    // the channel. The answer returned is that of the event.
    engine_->SetSendTelephoneEventPayloadType(channel, payloadType);
    return result(engine_->SendTelephoneEvent(channel, event, true, 160, 10));
}

int VoEWrap::PlayDTMFTone(int event, int lengthMs, int attenuationDb) {
    return engine_ ? result(engine_->PlayDtmfTone(event, lengthMs, attenuationDb)) : kAbsent;
}

int VoEWrap::ReceivedPacket(int channel, const void* data, unsigned int length) {
    if (!engine_)
        return kAbsent;
    // During an interruption packets are dropped here and do not reach the engine, so nothing
    // builds up there to be played late.
    if (interrupted_)
        return kDeviceError;
    return result(engine_->ReceivedPacket(channel, data, int(length)));
}

void VoEWrap::CallbackOnError(int, int errorCode, const void* data) {
    // One read into a local keeps the pointer steady if another thread changes the observer during
    // the call.
    IVoEDeviceObserver* observer = deviceObserver_;
    if (!observer)
        return;
    switch (errorCode) {
    case kMicrophoneVolume:
    case kSpeakerVolume: {
        float volume = 0;
        if (!data)
            return;
        // The event's data is a float behind an untyped pointer; copying its bytes avoids relying
        // on the pointer's alignment. An event without data is dropped.
        std::memcpy(&volume, data, sizeof volume);
        observer->OnDeviceVolumeChange(errorCode == kMicrophoneVolume ? kMicrophone : kSpeaker, volume);
        break;
    }
    case kMicrophoneMute:
    case kSpeakerMute:
        if (!data)
            return;
        observer->OnDeviceMuteChange(errorCode == kMicrophoneMute ? kMicrophone : kSpeaker,
                                     (*static_cast<const uint8_t*>(data) & 1) != 0);
        break;
    case kInterruptBegins:
        // The observer is told first, then the flag that ReceivedPacket tests is set.
        observer->OnDeviceInterrupt(kBothSides, true);
        interrupted_ = true;
        break;
    case kInterruptEnds:
        observer->OnDeviceInterrupt(kBothSides, false);
        interrupted_ = false;
        break;
    case kPlayoutError:
        observer->OnDeviceError(kSpeaker, kDeviceError);
        break;
    case kRecordingError:
        observer->OnDeviceError(kMicrophone, kDeviceError);
        break;
    default:
        break;
    }
}

IExternalTransport* VoEWrap::transportOf(int channel) {
    // Held for the lookup alone, so the callers use the transport without the lock, and it may
    // create or delete channels from its own methods.
    std::lock_guard g(channelsLock_);
    auto found = channels_.find(channel);
    return found == channels_.end() ? nullptr : found->second;
}

int VoEWrap::send(int kind, int channel, const void* data, int length) {
    IExternalTransport* transport = transportOf(channel);
    if (!transport)
        return -1;
    return transport->SendPacket(kind, channel, data, length) ? length : -1;
}

int VoEWrap::SendPacket(int channel, const void* data, int length) {
    // Kind 0 is voice RTP and kind 1 voice RTCP; the video wrapper uses 2 and 3 on the same
    // transport interface.
    return send(0, channel, data, length);
}

int VoEWrap::SendRTCPPacket(int channel, const void* data, int length) {
    return send(1, channel, data, length);
}

void VoEWrap::OnApplicationDataReceived(int channel, uint8_t subType, uint32_t name, const uint8_t* data,
                                        uint16_t length) {
    // Handed on as kind 1, like the RTCP this class sends. Data for a channel that has no
    // transport, such as one just deleted, is dropped.
    if (IExternalTransport* transport = transportOf(channel))
        transport->OnRtcpAppData(1, channel, subType, name, data, length);
}

} // namespace voip
