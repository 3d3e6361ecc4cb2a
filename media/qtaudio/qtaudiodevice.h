// The desktop's sound card as the voice engine's audio device, over Qt Multimedia: the system's
// microphones and speakers are listed; a started device captures and plays 16 kHz mono 16-bit in 10 ms
// frames on a thread of its own. Nothing of Qt Multimedia is touched before the first listing or start.
// A machine without a sound card has no devices, and starting then fails with the runtime error events.
// Interruptions (another program taking the device) are events that the platform, or a test, reports.
#pragma once

#include "media/devices/audiodevice.h"

#include <memory>

class QObject;
class QThread;

namespace media {

class QtAudioDevice final : public AudioDevice {
public:
    QtAudioDevice();
    ~QtAudioDevice() override;

    static std::unique_ptr<AudioDevice> create();

    int playoutDevices() const override;
    int recordingDevices() const override;
    bool deviceName(bool playout, int index, std::string& name, std::string& id) const override;
    bool selectPlayout(int index) override;
    bool selectRecording(int index) override;
    bool start(AudioDeviceSink* sink) override;
    void stop() override;
    bool running() const override { return running_; }

    // The device was taken away (true) or given back (false): events 8062 and 8063.
    void interrupt(bool interrupted);

private:
    struct Streams;
    int playoutIndex_ = 0, recordingIndex_ = 0;
    std::atomic<AudioDeviceSink*> sink_{nullptr};
    std::atomic<bool> running_{false};
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_; // on thread_: where the streams' work is invoked
    Streams* streams_ = nullptr;       // lives on thread_
};

} // namespace media
