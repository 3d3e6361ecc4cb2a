// The audio devices of the voice engine. A device calls its engine every 10 ms on the device's own thread:
// once with 10 ms of captured audio and once for 10 ms to play, both 16 kHz mono 16-bit. The file device
// reads a WAV file in place of a microphone and writes what it plays into another; it either keeps its own
// 10 ms clock on a thread of its own, or is stepped by its owner (tests), one frame per step.
#pragma once

#include "media/devices/wavfile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SpeexResamplerState_;

namespace media {

inline constexpr int kEngineRate = 16000;
inline constexpr int kFrameSamples = kEngineRate / 100;

class AudioDeviceSink {
public:
    virtual ~AudioDeviceSink() = default;
    virtual void recorded(const int16_t* samples, int count) = 0;
    virtual void needPlayout(int16_t* samples, int count) = 0;
    // A device's event: the voice engine's device codes (7001-7004 volume and mute, 8062 and 8063 an
    // interruption and its end, 10019 and 10020 runtime playout and recording errors).
    virtual void deviceEvent(int code, const void* data) = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual int playoutDevices() const = 0;
    virtual int recordingDevices() const = 0;
    // False for an index out of range.
    virtual bool deviceName(bool playout, int index, std::string& name, std::string& id) const = 0;
    virtual bool selectPlayout(int index) = 0;
    virtual bool selectRecording(int index) = 0;
    virtual bool start(AudioDeviceSink* sink) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // Whether the device itself takes care of echo and level, so that the engine's device modes of echo
    // and gain control leave the capture alone.
    virtual bool controlsEchoAndGain() const { return false; }
    // The engine's echo control asks for the device's own canceller (on) or its plain streams (off).
    virtual void enableBuiltInEchoCanceller(bool) {}
    // How long a frame handed to the device takes until it is heard, in milliseconds.
    virtual int playoutDelayMs() const { return 0; }
    // The 10 ms frames of the microphone the device had to drop since it started.
    virtual int64_t recordingDropped() const { return 0; }
    virtual void setLoudspeaker(bool on) { loudspeaker_ = on; }
    virtual bool loudspeaker() const { return loudspeaker_; }

private:
    bool loudspeaker_ = false;
};

class FileAudioDevice final : public AudioDevice {
public:
    enum class Clock { OwnThread, Stepped };
    explicit FileAudioDevice(Clock clock = Clock::OwnThread);
    ~FileAudioDevice() override;

    // The microphone file: any rate, mono or stereo, 16-bit; read as 16 kHz mono. After its end the
    // microphone is silent. Empty: a silent microphone.
    bool setMicrophoneFile(const std::string& path);
    // The file that receives what is played, 16 kHz mono 16-bit. Empty: nothing is written.
    bool setSpeakerFile(const std::string& path);

    int playoutDevices() const override { return 1; }
    int recordingDevices() const override { return 1; }
    bool deviceName(bool playout, int index, std::string& name, std::string& id) const override;
    bool selectPlayout(int index) override { return index == 0; }
    bool selectRecording(int index) override { return index == 0; }
    bool start(AudioDeviceSink* sink) override;
    void stop() override;
    bool running() const override { return running_; }
    // Files have no acoustic path from speaker to microphone, and their level is as recorded.
    bool controlsEchoAndGain() const override { return true; }

    // With the stepped clock: one 10 ms frame of capture, then of playout.
    void step();

private:
    void readMicrophone(int16_t* out);

    Clock clock_;
    std::mutex lock_; // the files and the sink, between the device's thread and its owner
    std::unique_ptr<WavReader> mic_;
    std::unique_ptr<WavWriter> speaker_;
    SpeexResamplerState_* resampler_ = nullptr;
    int micChannels_ = 1;
    std::vector<int16_t> pending_; // resampled microphone samples not yet handed on
    AudioDeviceSink* sink_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace media
