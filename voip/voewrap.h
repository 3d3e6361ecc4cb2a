// The call library's only user of the voice engine: it makes the engine (with the file audio device when
// the parameters file names audio files), sets its audio processing, makes and deletes the peer calls'
// voice channels, passes their packets to and from each call's transport, and turns the engine's device
// events into IVoEDeviceObserver calls. Made, initialised and destroyed on the engine's worker thread; its
// operations run on the caller's thread, and the engine's callbacks on the engine's device thread.
#pragma once

#include "voip/voiceengine/voiceengine.h"
#include "voip/voipresult.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voip {

struct PlatformObjects;

class VoEWrap final : public voe::VoiceEngineObserver, public voe::Transport, public voe::VoERTCPObserver {
public:
    VoEWrap();
    ~VoEWrap() override;
    VoEWrap(const VoEWrap&) = delete;
    VoEWrap& operator=(const VoEWrap&) = delete;

    // 0, -1, or -4 when the voice engine exists already. The echo and gain control follow the system's
    // major version (the desktop reports a current one, so the device modes are asked for).
    int Init(int systemMajorVersion = 6);
    // The platform's objects that the engine may need (none on the desktop: it does nothing); the call
    // engine hands them over at start-up and an all-null record at its end.
    static int SetPlatformObjects(const PlatformObjects*) { return kOk; }

    int GetDeviceCount(int type, int* count);
    int GetDeviceName(int type, int index, std::string& name, std::string& id);
    int SetDevice(int type, const std::string& id);
    int SetVolume(int type, unsigned volume);
    int GetVolume(int type, unsigned& volume);
    int SetMute(int type, bool mute);
    int GetMute(int type, bool& mute);
    int GetLevel(int type, unsigned& level);
    int SetLoudspeakerStatus(bool on);
    int GetLoudspeakerStatus(bool& on);
    int SetDeviceObserver(IVoEDeviceObserver* observer);

    int CreateChannel(int& channel, IExternalTransport* transport);
    int DeleteChannel(int channel);
    int StartReceive(int channel);
    int StopReceive(int channel);
    int StartPlayout(int channel);
    int StopPlayout(int channel);
    int StartSend(int channel);
    int StopSend(int channel);
    // Every engine codec of that name (without regard to case), in the engine's order; -1 for none.
    int GetCodecs(const std::string& name, std::vector<voe::CodecInst>& codecs);
    int SetSendCodec(int channel, const voe::CodecInst& codec);
    int SendAppDataRTCP(int channel, unsigned char subType, unsigned int name, const void* data,
                        unsigned int length);
    int SendOobDTMF(int channel, int event, unsigned char payloadType);
    int PlayDTMFTone(int event, int lengthMs, int attenuationDb);
    int ReceivedPacket(int channel, const void* data, unsigned int length);

    // The engine (tests drive its device).
    voe::VoiceEngine* engine() const { return engine_.get(); }

private:
    void CallbackOnError(int channel, int errorCode, const void* data) override;
    int SendPacket(int channel, const void* data, int length) override;
    int SendRTCPPacket(int channel, const void* data, int length) override;
    void OnApplicationDataReceived(int channel, uint8_t subType, uint32_t name, const uint8_t* data,
                                   uint16_t length) override;
    IExternalTransport* transportOf(int channel);
    int send(int kind, int channel, const void* data, int length);

    std::unique_ptr<voe::VoiceEngine> engine_;
    voe::VoEFrameSource* frameSource_ = nullptr; // fetched with the engine, released before it goes
    std::atomic<IVoEDeviceObserver*> deviceObserver_{nullptr};
    std::atomic<bool> interrupted_{false};
    std::mutex channelsLock_;
    std::map<int, IExternalTransport*> channels_;
};

} // namespace voip
