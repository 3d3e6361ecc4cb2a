// The voice engine of calls: channels that encode the captured speech into RTP for an external transport
// and play what arrives, through a jitter buffer, with concealment of lost packets; echo cancelling, noise
// suppression and gain control on the capture; RTCP reports and application packets; telephone events and
// local tones. The engine works in 10 ms frames at 16 kHz, driven by its audio device's thread. Its
// operations may be called from any thread; the transport callbacks arrive on the device's thread
// (packets to send) and received packets may come on any thread.
#pragma once

#include "media/audiocodecs/audiocodecs.h"
#include "media/devices/audiodevice.h"
#include "media/rtp/packettransport.h"
#include "voip/base/partreferences.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace voe {

using media::AudioDevice;
using media::AudioDeviceSink;
using media::CodecInst;
using media::FileAudioDevice;
using media::kEngineRate;
using media::kFrameSamples;

// Where a channel's packets go.
using Transport = media::rtp::PacketTransport;

class VoiceEngineObserver {
public:
    virtual ~VoiceEngineObserver() = default;
    // channel -1 for the device's events; data points to the event's value (a float for volume changes,
    // a byte for mute changes), or is null.
    virtual void CallbackOnError(int channel, int errorCode, const void* data) = 0;
};

class VoERTCPObserver {
public:
    virtual ~VoERTCPObserver() = default;
    virtual void OnApplicationDataReceived(int channel, uint8_t subType, uint32_t name, const uint8_t* data,
                                           uint16_t length) = 0;
};

// Sees each 10 ms frame of the playout mix or of the processed capture (16 kHz mono).
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void onFrame(const int16_t* samples, int count) = 0;
};

enum class AudioLayer { Platform, Files };

// Echo control, gain control and noise suppression modes, as the call library asks for them.
enum class EcMode { Default = 0, Aec = 3, Device = 5 };
enum class AgcMode { Default = 0, FixedDigital = 4, Device = 5 };
enum class NsMode { Default = 0, Moderate = 4 };

class Channel;
class VoiceEngine;

// The engine's frame-source part: a client that holds a reference may attach one frame sink to the
// playout mix or to the processed capture. Part of its engine, which it must not outlive; counted by
// GetInterface and Release, from any thread.
class VoEFrameSource {
public:
    // Null for a null engine; otherwise one more reference to the engine's part.
    static VoEFrameSource* GetInterface(VoiceEngine* engine);
    // Drops a reference and answers those left; one release too many leaves none, makes the engine's
    // last error 9016 and answers -1.
    int Release();
    // As the engine's own: type 3 the playout mix, 4 the processed capture, 1 and 2 nothing (the channel
    // is not used).
    int ConnectFrameSink(int channel, int sourceType, FrameSink* sink);

private:
    friend class VoiceEngine;
    explicit VoEFrameSource(VoiceEngine& engine) : engine_(engine) {}
    VoiceEngine& engine_;
    talk_base::PartReferences references_;
};

class VoiceEngine : private AudioDeviceSink {
public:
    // Error codes kept as the last error.
    static constexpr int kNotInitialized = 8026;
    static constexpr int kInvalidArgument = 8005;
    static constexpr int kChannelNotFound = 8002;
    static constexpr int kReleaseTooOften = 9016;

    // The platform device comes from the factory the app installs (none: Init with the platform layer
    // fails); tests and file-driven calls use the file layer.
    using DeviceFactory = std::unique_ptr<AudioDevice> (*)();
    static void setPlatformDeviceFactory(DeviceFactory factory);

    VoiceEngine();
    ~VoiceEngine() override;
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    int LastError() const { return lastError_; }

    // The device layer: before Init.
    int SetAudioDeviceLayer(AudioLayer layer);
    // Takes a device of the caller's (tests with a stepped file device); before Init.
    void SetAudioDevice(std::unique_ptr<AudioDevice> device);
    int Init();
    bool Initialized() const { return initialized_; }
    int Terminate();
    // The file layer's microphone input and playout recording (after Init).
    int SetMicrophoneFile(const std::string& path);
    int SetSpeakerFile(const std::string& path);
    // Records the capture before and after processing as a 2-channel WAV file.
    int StartDebugRecording(const std::string& path);
    int StopDebugRecording();
    void RegisterVoiceEngineObserver(VoiceEngineObserver* observer);
    AudioDevice* device() const { return device_.get(); }

    int CreateChannel();
    int DeleteChannel(int channel);
    int StartReceive(int channel);
    int StopReceive(int channel);
    int StartPlayout(int channel);
    int StopPlayout(int channel);
    int StartSend(int channel);
    int StopSend(int channel);
    int GetSendStatus(int channel, bool& sending);

    // Hardware.
    int GetNumOfPlayoutDevices(int& count);
    int GetNumOfRecordingDevices(int& count);
    int GetPlayoutDeviceName(int index, std::string& name, std::string& id);
    int GetRecordingDeviceName(int index, std::string& name, std::string& id);
    int SetPlayoutDevice(int index);
    int SetRecordingDevice(int index);
    int SetLoudspeakerStatus(bool on);
    int GetLoudspeakerStatus(bool& on);

    // Volume: the device's volume cannot be set by this engine: these always fail.
    int SetSpeakerVolume(unsigned) { return fail(kInvalidArgument); }
    int GetSpeakerVolume(unsigned&) { return fail(kInvalidArgument); }
    int SetMicVolume(unsigned) { return fail(kInvalidArgument); }
    int GetMicVolume(unsigned&) { return fail(kInvalidArgument); }
    int SetSystemOutputMute(bool mute);
    int GetSystemOutputMute(bool& mute);
    int SetSystemInputMute(bool mute);
    int GetSystemInputMute(bool& mute);
    // 0 to 9; channel -1 is the whole playout mix.
    int GetSpeechOutputLevel(int channel, unsigned& level);
    int GetSpeechInputLevel(unsigned& level);

    // Audio processing.
    int SetEcStatus(bool enable, EcMode mode);
    int SetAgcStatus(bool enable, AgcMode mode);
    int SetNsStatus(bool enable, NsMode mode);

    // Network.
    int RegisterExternalTransport(int channel, Transport* transport);
    int DeRegisterExternalTransport(int channel);
    // RTP and RTCP alike.
    int ReceivedPacket(int channel, const void* data, int length);

    // Codecs.
    int NumOfCodecs() const;
    int GetCodec(int index, CodecInst& codec) const;
    int SetSendCodec(int channel, const CodecInst& codec);
    int GetSendCodec(int channel, CodecInst& codec);

    // RTP and RTCP.
    int RegisterRTCPObserver(int channel, VoERTCPObserver* observer);
    int SetRTCPStatus(int channel, bool enable);
    int GetLocalSSRC(int channel, unsigned& ssrc);

    // Telephone events (RFC 4733) and local tones.
    int SetSendTelephoneEventPayloadType(int channel, unsigned char type);
    int SendTelephoneEvent(int channel, int event, bool outOfBand, int lengthMs, int attenuationDb);
    int PlayDtmfTone(int event, int lengthMs, int attenuationDb);

    // How long what arrives on the channel now waits before it is heard: the playout's holding behind the
    // newest packet, and the device's own playout delay.
    int GetDelayEstimate(int channel, int& delayMs);

    // Frame sinks: type 3 the playout mix, 4 the processed capture; types 1 and 2 attach nothing.
    int ConnectFrameSink(int channel, int sourceType, FrameSink* sink);

private:
    friend class VoEFrameSource;
    struct Processing;
    struct Tone;

    void recorded(const int16_t* samples, int count) override;
    void needPlayout(int16_t* samples, int count) override;
    void deviceEvent(int code, const void* data) override;

    std::shared_ptr<Channel> channel(int id);
    int fail(int error) {
        lastError_ = error;
        return -1;
    }
    bool startDeviceIfNeeded();

    std::atomic<int> lastError_{0};
    std::atomic<bool> initialized_{false};
    AudioLayer layer_ = AudioLayer::Platform;
    std::unique_ptr<AudioDevice> device_;

    std::mutex channelsLock_;
    std::map<int, std::shared_ptr<Channel>> channels_;
    int nextChannel_ = 0;

    std::mutex lock_; // what the device's thread reads: processing, sinks, observer, tones, mutes
    std::unique_ptr<Processing> processing_;
    std::unique_ptr<Tone> tone_;
    VoiceEngineObserver* observer_ = nullptr;
    FrameSink* playoutSink_ = nullptr;
    FrameSink* captureSink_ = nullptr;
    bool inputMute_ = false, outputMute_ = false;
    unsigned inputLevel_ = 0, outputLevel_ = 0;
    std::vector<int16_t> lastPlayed_;
    VoEFrameSource frameSource_{*this};
};

} // namespace voe
