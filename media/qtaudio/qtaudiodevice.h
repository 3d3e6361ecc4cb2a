// The desktop's sound card as the voice engine's audio device. The system's outputs and inputs are its
// playout and recording devices, index 0 the system's default of each; the loudspeaker switches playout
// between the chosen output and the one that stands for the loudspeaker (the system's speakers rather than
// a headset). Audio is 16 kHz mono 16-bit: the sound system's callbacks only move bytes through two rings,
// and the device's own thread "AudioDev_Render" trades 10 ms frames with the engine. A sound server may
// hand the microphone over in pieces of seconds: the recording ring holds kLongestRecordedPiece (8 s), and
// the thread hands what it holds to the engine at the pace of speech, one frame per 10 ms with a short
// burst allowed, so that a large piece reaches the engine whole and in order. What the ring cannot hold is
// dropped oldest first, and so is a standing delay: a ring that stays fuller than its pieces explain for
// a few seconds is trimmed to that. Both are counted (recordingDropped). An output or input in
// use that goes away is an interruption (event 8062); the device resumes when it is back (8063). Nothing
// of the sound system is touched before the first listing or start; a machine without a sound card has no
// devices, and starting then fails with the runtime error events.
#pragma once

#include "media/devices/audiodevice.h"
#include "media/qtaudio/bytering.h"
#include "media/qtaudio/soundsystem.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace media {

class QtAudioDevice final : public AudioDevice {
public:
    using SystemFactory = std::function<std::unique_ptr<SoundSystem>()>;
    // The log's lines ("ADEVICE: ...").
    using Log = std::function<void(const std::string&)>;

    // Without a factory, Qt Multimedia's sound system.
    explicit QtAudioDevice(SystemFactory system = {}, Log log = {});
    ~QtAudioDevice() override;

    static std::unique_ptr<AudioDevice> create();

    // The engine's device interface: start initialises both directions and starts them; stop stops them.
    int playoutDevices() const override;
    int recordingDevices() const override;
    bool deviceName(bool playout, int index, std::string& name, std::string& id) const override;
    bool selectPlayout(int index) override;
    bool selectRecording(int index) override;
    bool start(AudioDeviceSink* sink) override;
    void stop() override;
    bool running() const override { return playing_ || recording_; }
    // The system's streams cancel no echo whichever kind is asked for, so the engine keeps its own.
    bool controlsEchoAndGain() const override { return false; }
    void enableBuiltInEchoCanceller(bool on) override { EnableBuiltInAEC(on); }
    void setLoudspeaker(bool on) override { SetLoudspeakerStatus(on); }
    bool loudspeaker() const override;

    // The device's own operations, each answering 0 or -1.
    int Init();
    int Terminate();
    bool Initialized() const { return initialized_; }
    int InitPlayout();
    int InitRecording();
    int StartPlayout();
    int StopPlayout();
    int StartRecording();
    int StopRecording();
    bool Playing() const { return playing_; }
    bool Recording() const { return recording_; }
    int SetLoudspeakerStatus(bool on);
    int EnableBuiltInAEC(bool on);
    bool BuiltInAECIsEnabled() const { return builtInAec_; }
    int SetAGC(bool on);
    bool AGC() const { return agc_ && builtInAec_; }
    void SetSpeakerMute(bool mute) { speakerMuted_ = mute; }
    void SetMicrophoneMute(bool mute) { microphoneMuted_ = mute; }
    // The streams are open (the device's "unit" runs); interrupted by a device that went away.
    bool unitStarted() const { return unitStarted_; }
    bool interrupted() const { return interrupted_; }
    // The output and input the streams are open on (empty when not).
    std::string openOutput() const;
    std::string openInput() const;
    // The delays of the last blocks, in milliseconds, with the system's latencies.
    int playoutDelayMs() const override { return int((playoutDelay_ + outputLatency_ + 500) / 1000); }
    int recordingDelayMs() const { return int((recordingDelay_ + inputLatency_ + 500) / 1000); }
    // The 10 ms frames of the microphone dropped since the device started: past the ring's bound, or
    // trimmed as a standing delay.
    int64_t recordingDropped() const override {
        return (recordDroppedBytes_ + kFrameSamples) / (2 * kFrameSamples);
    }

private:
    int64_t render(char* data, int64_t bytes);
    void captured(const char* data, int64_t bytes);
    void renderThread();
    bool handRecorded(AudioDeviceSink* sink);
    void devicesChanged();
    bool select(int index, int count, const bool& initialized, int& chosen);
    int initDirection(std::atomic<bool>& running, bool& initialized, bool& part);
    int startDirection(std::atomic<bool>& running, const bool& initialized);
    int stopDirection(std::atomic<bool>& running, bool& initialized, bool& part,
                      std::unique_ptr<SoundStream>& stream);
    void reinitUnit();
    bool startUnit();
    void stopUnit();
    void openStreams();
    void openOutputStream();
    void openInputStream();
    void closeStreams();
    void sessionActive();
    void sessionStandby();
    std::string routeOutput(const std::vector<SoundDeviceInfo>& outputs) const;
    std::string chosen(const std::vector<SoundDeviceInfo>& devices, int index) const;
    SoundSystem& system() const;
    void logError(const char* status, const char* where, int line);
    void wake() { data_.release(); }
    template <class Work>
    int control(Work work);
    void raise(); // the events gathered under the lock, raised after it

    SystemFactory factory_;
    Log log_;
    mutable std::unique_ptr<SoundSystem> system_;
    mutable std::mutex systemLock_;

    mutable std::mutex lock_;      // the device lock: control operations and the render thread
    mutable std::mutex routeLock_; // the loudspeaker flag
    std::atomic<bool> initialized_{false}, playing_{false}, recording_{false};
    bool playoutInitialized_ = false, recordingInitialized_ = false;
    bool speakerInitialized_ = false, microphoneInitialized_ = false;
    std::atomic<bool> unitStarted_{false};
    bool unitInitialized_ = false, sessionActive_ = false;
    bool loudspeaker_ = false;
    std::atomic<bool> builtInAec_{false}, agc_{false};
    std::atomic<bool> interrupted_{false}, speakerMuted_{false}, microphoneMuted_{false};
    std::atomic<int64_t> playoutDelay_{0}, recordingDelay_{0};
    int64_t inputLatency_ = 0, outputLatency_ = 0;
    std::atomic<int64_t> lastPlayoutRequest_{0};
    int playoutIndex_ = 0, recordingIndex_ = 0;

    ByteRing playoutRing_, recordRing_;
    // The reader's side of the recording ring; the callback takes it only to drop the oldest bytes when
    // a piece does not fit.
    std::mutex recordReadLock_;
    std::atomic<int64_t> recordDroppedBytes_{0};
    std::atomic<int64_t> largestPiece_{0}; // bytes, this trimming window
    // The render thread's pacing and trimming (under the device lock).
    std::chrono::steady_clock::time_point recordPaced_{}, recordWindow_{};
    int64_t recordCredit_ = 0, recordLowest_ = 0, largestBefore_ = 0;
    std::unique_ptr<SoundStream> output_, input_;
    std::string outputId_, inputId_; // what the open streams are on
    bool outputWasDefault_ = false, inputWasDefault_ = false;

    std::atomic<AudioDeviceSink*> sink_{nullptr};
    std::mutex threadLock_; // taken before the device lock by operations that may start or stop the thread
    std::thread thread_, retired_;
    bool threadRunning_ = false;
    std::counting_semaphore<> data_{0}; // the data event
    std::atomic<bool> stopping_{false}; // the stop event
    std::atomic<bool> listChanged_{false};
    std::vector<int> events_;
};

} // namespace media
